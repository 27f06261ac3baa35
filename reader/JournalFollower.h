#pragma once

#include <QFileSystemWatcher>
#include <QObject>

// Tells when the journal's file changes on the disk while it is viewed: another window's
// save, any program's append, a truncation or a replacement. The kernel says so (inotify),
// so following costs nothing while nothing changes. The file is watched, and its directory
// too, so that a file replaced by another (a rename over it, or removed and written anew) is
// watched again.
class JournalFollower : public QObject {
    Q_OBJECT

public:
    explicit JournalFollower(QObject* parent = nullptr);

    void follow(const QString& path);
    void stop();
    bool isFollowing() const { return !path_.isEmpty(); }

Q_SIGNALS:
    void changed();

private:
    void fileChanged();
    void directoryChanged();

    QFileSystemWatcher watcher_;
    QString path_;
};
