#include "reader/JournalFollower.h"

#include <QFileInfo>

JournalFollower::JournalFollower(QObject* parent)
    : QObject(parent)
{
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &JournalFollower::fileChanged);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &JournalFollower::directoryChanged);
}

void JournalFollower::follow(const QString& path)
{
    stop();
    path_ = QFileInfo(path).absoluteFilePath();
    watcher_.addPath(path_);
    watcher_.addPath(QFileInfo(path_).absolutePath());
}

void JournalFollower::stop()
{
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    path_.clear();
}

void JournalFollower::fileChanged()
{
    // A file replaced or removed is no longer watched: the new one at the path is.
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
        watcher_.addPath(path_);
    Q_EMIT changed();
}

void JournalFollower::directoryChanged()
{
    // Other files come and go beside the journal (the intent record of a save): only a new
    // journal at the path matters.
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_)) {
        watcher_.addPath(path_);
        Q_EMIT changed();
    }
}
