/*
 * Reads the rest of a journal index in short slices from a zero-interval timer, or at once through
 * finish(); both go through step(), and index_ is held only while a load runs, so it doubles as
 * the loading flag.
 */
#include "reader/JournalLoader.h"

#include "journal/read/FileBytes.h"
#include "journal/read/JournalIndex.h"

#include <QTimerEvent>

#include <chrono>

namespace {

// How long one slice may keep the event loop.
constexpr std::chrono::milliseconds sliceTime { 8 };

} // namespace

void JournalLoader::start(std::shared_ptr<journal::JournalIndex> index)
{
    stop();
    // An index already complete starts no timer and emits neither signal.
    if (index->complete())
        return;
    index_ = std::move(index);
    timer_.start(0, this);
}

void JournalLoader::stop()
{
    timer_.stop();
    index_.reset();
}

void JournalLoader::finish()
{
    while (index_)
        step(true);
}

int JournalLoader::percent() const
{
    const auto* file = index_ ? dynamic_cast<const journal::FileBytes*>(&index_->source()) : nullptr;
    if (!file || file->length() == 0)
        return 0;
    // Multiplying first keeps the fraction: 50 of 200 bytes gives 25, not 0.
    return static_cast<int>(index_->loadedBytes() * 100 / file->length());
}

int JournalLoader::readError(const journal::JournalIndex& index)
{
    // Only a file can fail to read: bytes in memory cannot.
    const auto* file = dynamic_cast<const journal::FileBytes*>(&index.source());
    return file ? file->error() : 0;
}

void JournalLoader::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer_.timerId())
        step(false);
    else
        QObject::timerEvent(event);
}

void JournalLoader::step(bool all)
{
    const bool complete
        = all ? index_->loadSome(std::size_t { 64 } * 1024 * 1024) : index_->loadFor(sliceTime);
    const int error = readError(*index_);
    // Stopping before the signals lets their receivers see isLoading() as false, and ends the loop
    // in finish(); the error is read first because stop() drops the index.
    if (complete || error != 0)
        stop();
    Q_EMIT progressed();
    if (complete || error != 0)
        Q_EMIT ended(error);
}
