// Every way the journal can fail, made real, through the real window: the exact message,
// the journal exactly as before, the note still in the editor after a failed Save, and a
// window that works again once the cause is gone. Meant to run as an unprivileged user
// (run_unprivileged.sh drops root), so that file modes count.
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TimeZone.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string oldJournal = "2012-6-14(thursday)8:0  yesterday's note\r\n";
const std::string newEntry = "2012-6-15(friday)9:5  Buy milk\r\n";

// What is at the journal's name, told apart without opening it.
std::string snapshot()
{
    struct stat status { };
    if (::lstat("MyNotes.txt", &status) != 0)
        return "<missing>";
    if (S_ISLNK(status.st_mode))
        return "<link to " + fs::read_symlink("MyNotes.txt").string() + ">";
    if (S_ISDIR(status.st_mode))
        return "<directory>";
    if (S_ISFIFO(status.st_mode))
        return "<fifo>";
    if (S_ISSOCK(status.st_mode))
        return "<socket>";
    return fileBytes("MyNotes.txt");
}

QString dialogText(const char* message)
{
    return QString::fromUtf8(message)
        + QStringLiteral(
            ".\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.");
}

// Each fault: how to make it, what Save and view say (nullptr: view works), and how to undo
// it. Process limits are armed only around the clicks, so that the test itself can look.
struct Row {
    const char* name;
    std::function<void()> setUp;
    std::function<void()> tearDown;
    const char* saveMessage;
    const char* viewMessage;
    bool existingJournal;
    std::function<void()> arm = [] {};
    std::function<void()> disarm = [] {};
};

std::unique_ptr<QProcess> lockHolder;
rlimit savedLimit {};

void lowerLimit(int resource, rlim_t soft)
{
    ::getrlimit(resource, &savedLimit);
    rlimit lowered = savedLimit;
    lowered.rlim_cur = soft;
    ::setrlimit(resource, &lowered);
}

void bindSocket()
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "MyNotes.txt");
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(listener);
}

// Fills the file system of the working directory; the journal then holds exactly one page,
// so that the next byte appended needs a page the file system no longer has.
void fillFileSystem()
{
    writeFileBytes("MyNotes.txt", oldJournal + std::string(4096 - oldJournal.size(), '.'));
    std::ofstream filler("filler", std::ios::binary);
    const std::string block(512, 'f');
    while (filler.write(block.data(), block.size()))
        filler.flush();
}

std::vector<Row> rows()
{
    const auto journal = [] { writeFileBytes("MyNotes.txt", oldJournal); };
    return {
        { "directory", [] { fs::create_directory("MyNotes.txt"); }, [] { fs::remove("MyNotes.txt"); },
            "Access denied", "Access denied", false },
        { "read-only journal",
            [journal] {
                journal();
                fs::permissions("MyNotes.txt", fs::perms::owner_read);
            },
            [] { fs::permissions("MyNotes.txt", fs::perms::owner_read | fs::perms::owner_write); },
            "Access denied", nullptr, true },
        { "read-only directory", [] { fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec); },
            [] { fs::permissions(".", fs::perms::owner_all); }, "Access denied", "Access denied", false },
        { "locked by flock(1)",
            [journal] {
                journal();
                lockHolder = std::make_unique<QProcess>();
                // `cat` ends when its input does, with this process: a `sleep` would outlive
                // the killed flock(1).
                lockHolder->start(QStringLiteral("flock"),
                    { QStringLiteral("--close"), QStringLiteral("MyNotes.txt"), QStringLiteral("cat") });
                // Wait until the lock is really held.
                for (int tries = 0; tries < 500; ++tries) {
                    const int fd = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
                    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                    ::close(fd);
                    if (held)
                        return;
                    QTest::qWait(10);
                }
                qFatal("flock(1) did not take the lock");
            },
            [] {
                lockHolder->kill();
                lockHolder->waitForFinished();
                lockHolder.reset();
            },
            "Access denied", "Access denied", true },
        { "FIFO", [] { ::mkfifo("MyNotes.txt", 0666); }, [] { fs::remove("MyNotes.txt"); }, "Access denied",
            "Access denied", false },
        { "socket", bindSocket, [] { fs::remove("MyNotes.txt"); }, "Access denied", "Access denied", false },
        { "device", [] { fs::create_symlink("/dev/null", "MyNotes.txt"); }, [] { fs::remove("MyNotes.txt"); },
            "Access denied", "Access denied", false },
        { "symlink loop", [] { fs::create_symlink("MyNotes.txt", "MyNotes.txt"); },
            [] { fs::remove("MyNotes.txt"); }, "Invalid filename", "Invalid filename", false },
        { "removed working directory",
            [] {
                fs::create_directory("gone");
                fs::current_path("gone");
                fs::remove(fs::current_path());
            },
            [] { fs::current_path(".."); }, "Invalid filename", "Invalid filename", false },
        { "no free descriptor", journal, [] {}, "Too many open files", "Too many open files", true,
            [] {
                const int lowestFree = ::dup(0);
                ::close(lowestFree);
                lowerLimit(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree));
            },
            [] { ::setrlimit(RLIMIT_NOFILE, &savedLimit); } },
        { "file size limit", journal, [] {}, "Disk Full", nullptr, true,
            [] {
                std::signal(SIGXFSZ, SIG_IGN);
                lowerLimit(RLIMIT_FSIZE, oldJournal.size() + 8);
            },
            [] {
                ::setrlimit(RLIMIT_FSIZE, &savedLimit);
                std::signal(SIGXFSZ, SIG_DFL);
            } },
        { "full file system", fillFileSystem, [] { fs::remove("filler"); }, "Disk Full", nullptr, true },
    };
}

// The error dialog's text, if one shows while action() runs with the fault armed.
QString dialogDuring(const std::function<void()>& action, const Row& fault)
{
    return boxTextDuring([&] {
        fault.arm();
        action();
        fault.disarm();
    });
}

} // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachFaultFailsCleanlyAndLeavesTheJournalAsItWas_data()
    {
        QTest::addColumn<int>("index");
        const auto table = rows();
        for (std::size_t i = 0; i < table.size(); ++i)
            QTest::newRow(table[i].name) << static_cast<int>(i);
    }
    void eachFaultFailsCleanlyAndLeavesTheJournalAsItWas()
    {
        QFETCH(int, index);
        const Row row = rows()[static_cast<std::size_t>(index)];
        const TimeZone utc("UTC0");
        std::unique_ptr<ScratchDirectory> scratch;
        const QString fullFileSystem = qEnvironmentVariable("QUILLOMAT_FULL_FS");
        if (std::string_view(row.name) == "full file system") {
            if (fullFileSystem.isEmpty())
                QSKIP("no small file system to fill: run through run_unprivileged.sh as root to mount one");
            fs::current_path(fullFileSystem.toStdString());
        } else {
            scratch = std::make_unique<ScratchDirectory>();
        }
        const fs::path home = fs::current_path();

        Window w;
        row.setUp();
        const std::string before = snapshot();
        w.type(QStringLiteral("Buy milk"));

        QCOMPARE(dialogDuring([&] { w.click("Button1"); }, row), dialogText(row.saveMessage));
        QCOMPARE(snapshot(), before);
        QCOMPARE(w.memo()->text(), QStringLiteral("Buy milk"));
        QVERIFY(w.button("Button1")->isEnabled());

        const QString viewDialog = dialogDuring([&] { w.click("Button5"); }, row);
        if (row.viewMessage) {
            QCOMPARE(viewDialog, dialogText(row.viewMessage));
            QCOMPARE(w.button("Button5")->text(), QStringLiteral("view"));
            QCOMPARE(w.memo()->text(), QStringLiteral("Buy milk"));
        } else {
            QCOMPARE(viewDialog, QString());
            QVERIFY(w.memo()->isShowingJournal());
            w.click("Button5");
            w.type(QStringLiteral("Buy milk"));
        }
        QCOMPARE(snapshot(), before);

        // Once the cause is gone, the same window saves the note.
        row.tearDown();
        fs::current_path(home);
        QCOMPARE(dialogDuring([&] { w.click("Button1"); }, Row {}), QString());
        QCOMPARE(w.memo()->text(), QString());
        QCOMPARE(fileBytes("MyNotes.txt"), row.existingJournal ? before + newEntry : newEntry);
        if (!scratch)
            fs::remove("MyNotes.txt");
    }

    // What the editor holds, saved through the window: the bytes of the entry exactly. A
    // pasted Ctrl-Z becomes U+241A, so that "view" still shows what comes after it.
    void theNoteIsSavedAsTheEditorHoldsIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("pasted Ctrl-Z") << QStringLiteral("before\x1a"
                                                         "after")
                                       << QByteArray("before\xe2\x90\x9a"
                                                     "after");
        QTest::newRow("lines") << QStringLiteral("a\nb\r\nc\n") << QByteArray("a\r\nb\r\nc\r\n");
        QTest::newRow("beyond ASCII") << QStringLiteral("caf\u00e9 \u20ac \U0001F600\u00a0!")
                                      << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\xc2\xa0!");
        QString longText;
        QByteArray longNote;
        for (int line = 0; line < 100000; ++line) {
            longText += QString::number(line) + QStringLiteral(" a line of a long pasted log\n");
            longNote += QByteArray::number(line) + " a line of a long pasted log\r\n";
        }
        QTest::newRow("100 000 lines") << longText << longNote;
    }
    void theNoteIsSavedAsTheEditorHoldsIt()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, note);
        const TimeZone utc("UTC0");
        const ScratchDirectory scratch;
        Window w;
        w.memo()->setText(text);
        QCOMPARE(dialogDuring([&] { w.click("Button1"); }, Row {}), QString());
        const QByteArray entry = "2012-6-15(friday)9:5  " + note + "\r\n";
        QCOMPARE(fileBytes("MyNotes.txt"), entry.toStdString());
        QCOMPARE(w.memo()->text(), QString());
        // The view shows the note, and an entry saved after it.
        w.type(QStringLiteral("Buy milk"));
        w.click("Button1");
        w.click("Button5");
        QCOMPARE(w.memo()->text().toUtf8(), entry + QByteArray::fromStdString(newEntry));
        w.click("Button5");
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "FaultMatrixTest.moc"
