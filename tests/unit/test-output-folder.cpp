// SPDX-License-Identifier: GPL-2.0-or-later
// Output-folder checks on real folders: created when missing, probed
// without leaving anything behind, refused with the text the user sees.
#include "files/folder-handle.hpp"
#include "files/output-folder.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

namespace {

// Runs checkOutputFolderUsable and FolderHandle against real directories, since the outcome
// depends on what the file system allows. The folder tests compare the returned flag, the user's
// message and the directory listing, the last to show that a check leaves no probe file or new
// folder where none belongs. Most work in the shared scratch directory or a temporary one of their
// own; the refusals that need a special file system use /sys or a tiny tmpfs, and skip themselves
// where the system does not allow the setup. The last test holds a handle on a folder while its
// surroundings change.
const QString chooseAbsolute = QStringLiteral("Choose an absolute path for the output folder.");
const QString cannotCreate = QStringLiteral("Could not create the output folder. Choose a different folder.");
const QString notWritable = QStringLiteral("The output folder is not writable. Choose a different folder.");

// Hidden and system entries are included so that a leftover dot file or broken link is seen too.
// QDir sorts by name, so two listings can be compared directly; a folder that does not exist gives
// an empty list.
QStringList entriesOf(const QString &folder)
{
	return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// NewOnly fails if the path exists, so true means this call made the file. It stays behind, empty,
// when the QFile closes on return.
bool createFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// Restores the working directory a test changed.
class CurrentDirGuard {
public:
	CurrentDirGuard() : saved(QDir::currentPath()) {}
	~CurrentDirGuard() { QDir::setCurrent(saved); }
	// A copy would set the working directory a second time when it is destroyed.
	CurrentDirGuard(const CurrentDirGuard &) = delete;
	CurrentDirGuard &operator=(const CurrentDirGuard &) = delete;

private:
	QString saved;
};

} // namespace

class TestOutputFolder : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void acceptsUsableFolders_data();
	void acceptsUsableFolders();
	void refusesUnusableFolders_data();
	void refusesUnusableFolders();
	void refusesRelativeFoldersEvenWhenTheyExist_data();
	void refusesRelativeFoldersEvenWhenTheyExist();
	void refusesFolderThatTakesNoFiles();
	void aFolderRefusedIsNotLeftCreated();
	void aHeldFolderIsFoundWhereverItWent_data();
	void aHeldFolderIsFoundWhereverItWent();

private:
	// Shared by several tests, so their entries in it need different names. It is deleted with its
	// contents along with the test object.
	QTemporaryDir scratch;
};

void TestOutputFolder::initTestCase()
{
	QVERIFY(scratch.isValid());
	// This regular file stands in the way of a folder in the refusal rows, so it has to exist
	// before they run.
	QVERIFY(createFile(scratch.filePath(QStringLiteral("file"))));
}

void TestOutputFolder::acceptsUsableFolders_data()
{
	QTest::addColumn<QString>("subPath");
	QTest::addColumn<bool>("existsBefore");
	QTest::newRow("existing") << QStringLiteral("existing") << true;
	QTest::newRow("missing") << QStringLiteral("missing") << false;
	QTest::newRow("missing parents") << QStringLiteral("a/b/c") << false;
	QTest::newRow("trailing slash") << QStringLiteral("slash/") << false;
	// Temporary-file templates replace a run of X. The folder must still come out under exactly
	// this name, which the isDir check shows.
	QTest::newRow("template letters in folder name") << QStringLiteral("XXXXXX") << false;
}

void TestOutputFolder::acceptsUsableFolders()
{
	QFETCH(QString, subPath);
	QFETCH(bool, existsBefore);
	const QString folder = scratch.filePath(subPath);
	// Stays empty for a folder that is yet to be created, so the closing comparison then demands
	// an empty folder.
	QStringList before;
	if (existsBefore) {
		QVERIFY(QDir().mkpath(folder));
		QVERIFY(createFile(QDir(folder).filePath(QStringLiteral("keep.mkv"))));
		before = entriesOf(folder);
	}

	QString message = QStringLiteral("untouched");
	QVERIFY(checkOutputFolderUsable(folder, &message));
	QVERIFY(QFileInfo(folder).isDir());
	// The probe is gone and nothing of the user's was touched.
	QCOMPARE(entriesOf(folder), before);
}

void TestOutputFolder::refusesUnusableFolders_data()
{
	QTest::addColumn<QString>("folder");
	QTest::addColumn<QString>("message");
	QTest::newRow("empty") << QString() << chooseAbsolute;
	QTest::newRow("regular file") << scratch.filePath(QStringLiteral("file")) << cannotCreate;
	// Beneath a regular file nobody can create a folder, root included.
	QTest::newRow("beneath a file") << scratch.filePath(QStringLiteral("file/sub/folder")) << cannotCreate;
}

void TestOutputFolder::refusesUnusableFolders()
{
	QFETCH(QString, folder);
	QFETCH(QString, message);
	const QStringList before = entriesOf(scratch.path());
	QString reported;
	QVERIFY(!checkOutputFolderUsable(folder, &reported));
	QCOMPARE(reported, message);
	// The message pointer is optional: a caller who passes null gets the same refusal.
	QVERIFY(!checkOutputFolderUsable(folder, nullptr));
	// The refused paths must not have added anything to the scratch directory, and the check below
	// shows that the file in the way was not replaced.
	QCOMPARE(entriesOf(scratch.path()), before);
	QVERIFY(QFileInfo(scratch.filePath(QStringLiteral("file"))).isFile());
}

void TestOutputFolder::refusesRelativeFoldersEvenWhenTheyExist_data()
{
	QTest::addColumn<QString>("folder");
	QTest::newRow("plain") << QStringLiteral("recordings");
	QTest::newRow("dot") << QStringLiteral("./recordings");
	// This goes up and back into the working directory, so it names the same existing folder as
	// the other two rows.
	QTest::newRow("parent") << QStringLiteral("../cwd/recordings");
}

void TestOutputFolder::refusesRelativeFoldersEvenWhenTheyExist()
{
	QFETCH(QString, folder);
	QTemporaryDir base;
	const QString workingDir = base.filePath(QStringLiteral("cwd"));
	QVERIFY(QDir().mkpath(QDir(workingDir).filePath(QStringLiteral("recordings"))));
	// Declared after base and so destroyed before it: the process leaves the temporary directory
	// before that is deleted, even when a check returns early.
	CurrentDirGuard guard;
	QVERIFY(QDir::setCurrent(workingDir));
	// Shows that the folder does exist from here, so the refusal below can only be about the path
	// being relative.
	QVERIFY(QFileInfo(folder).isDir());

	QString reported;
	QVERIFY(!checkOutputFolderUsable(folder, &reported));
	QCOMPARE(reported, chooseAbsolute);
	QVERIFY(entriesOf(QDir(workingDir).filePath(QStringLiteral("recordings"))).isEmpty());
}

// An existing folder on a file system that refuses new files: sysfs does
// so even for root.
void TestOutputFolder::refusesFolderThatTakesNoFiles()
{
	const QString folder = QStringLiteral("/sys");
	if (!QFileInfo(folder).isDir())
		QSKIP("no /sys here");
	const QString trial = QDir(folder).filePath(QStringLiteral(".tandrel-test-trial"));
	// The test's own attempt comes first. If it succeeds, /sys is no example of a folder that
	// refuses files, and the test is skipped.
	if (createFile(trial)) {
		QFile::remove(trial);
		QSKIP("/sys accepts new files here");
	}

	QString reported;
	QVERIFY(!checkOutputFolderUsable(folder, &reported));
	QCOMPARE(reported, notWritable);
}

// A file system with room for the folders but not for a file in them (a
// tmpfs out of inodes): the folders the check made go again.
void TestOutputFolder::aFolderRefusedIsNotLeftCreated()
{
	// The new mount namespace keeps the tmpfs below out of sight of the rest of the system.
	// Creating one needs privileges, hence the skip.
	if (unshare(CLONE_NEWNS) != 0)
		QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
	// A new namespace can still share mount events with the old one; making the whole tree private
	// stops the tmpfs from spreading there.
	mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
	QTemporaryDir base;
	const QString disk = base.filePath(QStringLiteral("disk"));
	QVERIFY(QDir().mkpath(disk));
	// The root of the tmpfs takes one of the three inodes, "takes" and "today" the other two, so
	// the folders can be made but no file in them.
	QVERIFY(mount("tandrel-test", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k,nr_inodes=3") == 0);
	const QString folder = QDir(disk).filePath(QStringLiteral("takes/today"));

	QString reported;
	const bool usable = checkOutputFolderUsable(folder, &reported);
	// Read now, since the next steps add folders of their own and the file system is then
	// unmounted.
	const QStringList left = entriesOf(disk);
	// A folder that was there before is refused as it is and stays.
	QVERIFY(QDir(disk).mkdir(QStringLiteral("kept")));
	// With "kept" this uses up the two inodes that removing the refused folders gave back, so
	// again no probe file fits.
	QVERIFY(QDir(disk).mkdir(QStringLiteral("filler")));
	const bool keptUsable = checkOutputFolderUsable(QDir(disk).filePath(QStringLiteral("kept")), nullptr);
	const QStringList kept = entriesOf(disk);
	// Unmounted before the results are checked, because a failing check returns at once and would
	// leave the mount inside the temporary directory. MNT_DETACH works even while something still
	// uses it.
	umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
	QVERIFY(!usable);
	QCOMPARE(reported, notWritable);
	QCOMPARE(left, QStringList());
	QVERIFY(!keptUsable);
	// The names are in QDir's sorted order, and the extra parentheses keep the comma in the list
	// from splitting the macro's arguments.
	QCOMPARE(kept, (QStringList{QStringLiteral("filler"), QStringLiteral("kept")}));
}

// What happens to a folder's parent ("takes") while a handle on its child
// ("takes/.working") is held, and where the handle then finds the child.
void TestOutputFolder::aHeldFolderIsFoundWhereverItWent_data()
{
	QTest::addColumn<QString>("change");
	// Relative to the test's temporary root; empty means that the handle must not find the folder.
	QTest::addColumn<QString>("foundAt");
	QTest::newRow("left alone") << QString() << QStringLiteral("takes/.working");
	QTest::newRow("parent renamed") << QStringLiteral("rename takes") << QStringLiteral("takes-renamed/.working");
	QTest::newRow("moved out of its parent") << QStringLiteral("move out") << QStringLiteral("elsewhere");
	QTest::newRow("removed") << QStringLiteral("remove") << QString();
	// Same path, another folder: not where the held folder's files are.
	QTest::newRow("removed and made again") << QStringLiteral("remake") << QString();
}

void TestOutputFolder::aHeldFolderIsFoundWhereverItWent()
{
	QFETCH(QString, change);
	QFETCH(QString, foundAt);
	QTemporaryDir root;
	const QString takes = root.filePath(QStringLiteral("takes"));
	const QString working = takes + QStringLiteral("/.working");
	QVERIFY(QDir().mkpath(working));
	// Opened before the change, so it refers to the original folder whatever happens to the path
	// afterwards.
	const FolderHandle handle(working);
	QVERIFY(handle.isOpen());

	if (change == QStringLiteral("rename takes"))
		QVERIFY(QDir().rename(takes, takes + QStringLiteral("-renamed")));
	else if (change == QStringLiteral("move out"))
		QVERIFY(QDir().rename(working, root.filePath(QStringLiteral("elsewhere"))));
	else if (change == QStringLiteral("remove") || change == QStringLiteral("remake"))
		QVERIFY(QDir(takes).removeRecursively());
	// A remake is a removal, done by the branch above, followed by a new folder at the same path.
	if (change == QStringLiteral("remake"))
		QVERIFY(QDir().mkpath(working));

	// The handle is always given the old path, so the renamed and moved rows show that it does not
	// simply return it. An empty expectation is not joined to the root, which would turn it into a
	// real path.
	QCOMPARE(handle.currentPath(working), foundAt.isEmpty() ? QString() : root.filePath(foundAt));
}

QTEST_GUILESS_MAIN(TestOutputFolder)
#include "test-output-folder.moc"
