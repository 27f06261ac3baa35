#pragma once

#include <QBasicTimer>
#include <QObject>

#include <memory>

namespace journal {
class JournalIndex;
}

// Reads the rest of a journal in slices between events, once its first screen is shown: a
// slice keeps the event loop for a few milliseconds at most, so input never waits long, and
// there is no other thread to stop or to guard against.
class JournalLoader : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Goes on reading the journal to its end; a load in progress ends first.
    void start(std::shared_ptr<journal::JournalIndex> index);
    void stop();
    bool isLoading() const { return index_ != nullptr; }
    // Reads all that is left at once, for what cannot do without the end (a copy of the text).
    void finish();
    // How much of the journal has been read, in percent of its length.
    int percent() const;

    // The errno of a read of the journal that failed, or 0.
    static int readError(const journal::JournalIndex& index);

Q_SIGNALS:
    // A slice was read: more rows may have arrived.
    void progressed();
    // The load ended at the journal's end, or where a read failed (error is then its errno).
    void ended(int error);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void step(bool all);

    std::shared_ptr<journal::JournalIndex> index_;
    QBasicTimer timer_;
};
