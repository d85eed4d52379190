// The replace tool's window, driven headless (QT_QPA_PLATFORM=offscreen) with real files in a
// temporary folder. The 50 ms pause after each file goes through the replaceable sleep.
#include <sys/mount.h>
#include <sys/stat.h>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/clock.h"
#include "replace_tool/ListFilesUnfiltered.h"
#include "replace_tool/relinkerunit.h"

namespace {

// Reads the whole file as bytes, so line ends are compared exactly. A file that cannot be opened
// reads as the empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
  // Binary mode writes "\n" and "\r\n" unchanged. The temporary stream is flushed and closed at
  // the end of the statement.
  std::ofstream(path, std::ios::binary) << content;
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  // directory_iterator yields entries in no set order, so the names are sorted before being
  // compared with a fixed list.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file system of 64 KiB mounted on a folder for the life of the object; mounted() is false
// where the process may not mount.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
    // Mounting needs privileges the test process may lack. Failure leaves mounted_ false, and the
    // caller skips the test.
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    // MNT_DETACH unmounts even if a handle is still open, so the folder is released before its
    // owner removes it.
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    }
  }
  // Copying is deleted so that exactly one object owns and unmounts the mount.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace

// QtTest runs each private slot as a test and calls init() before and cleanup() after every one.
class RelinkerTest : public QObject {
  Q_OBJECT

 private:
  // sleeps_ counts the pauses of the current test. onSleep_, when set, runs inside each pause so a
  // test can inspect or change the window in the middle of a run.
  int sleeps_ = 0;
  std::function<void()> onSleep_;

 private slots:
  void init() {
    sleeps_ = 0;
    onSleep_ = nullptr;
    // Replaces the real pause with one that asserts the 50 ms length, counts it and calls the
    // hook, so runs take no real time.
    rtl::setSleep([this](unsigned milliseconds) {
      QCOMPARE(milliseconds, 50u);
      ++sleeps_;
      if (onSleep_) {
        onSleep_();
      }
    });
  }

  // Passing nullptr to setSleep after every test keeps the counting pause out of anything that
  // runs later.
  void cleanup() { rtl::setSleep(nullptr); }

  void startsIdleWithTheDefaultBoxes() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Search & Replace Text in Files"));
    QCOMPARE(form.size(), QSize(394, 288));
    QCOMPARE(form.FromText->text(), QStringLiteral("</PRE>"));
    QCOMPARE(form.ToTextEdit->text(), QStringLiteral("</PRE> <!*END HEADER*>"));
    QCOMPARE(form.SourceDirEdit->text(), QString::fromLatin1(TForm1::kDefaultFolder));
    QCOMPARE(form.FileExtensionEdit->text(), QStringLiteral("*.htm"));
    QCOMPARE(form.Button1->text(), QStringLiteral("&Go"));
    QVERIFY(!form.BusyLight->isChecked());
    QVERIFY(form.Messages->toPlainText().isEmpty());

    QCOMPARE(form.FromText->geometry(), QRect(112, 8, 233, 21));
    QCOMPARE(form.ToTextEdit->geometry(), QRect(112, 40, 233, 21));
    QCOMPARE(form.SourceDirEdit->geometry(), QRect(112, 72, 233, 21));
    QCOMPARE(form.BusyLight->geometry(), QRect(327, 107, 17, 17));
    QCOMPARE(form.Button1->geometry(), QRect(240, 104, 75, 25));
    QCOMPARE(form.FileExtensionEdit->geometry(), QRect(112, 104, 81, 21));
    QCOMPARE(form.Messages->geometry(), QRect(8, 136, 369, 105));
    QCOMPARE(form.Label1->text(), QStringLiteral("Replace"));
    QCOMPARE(form.Label2->text(), QStringLiteral("With"));
    QCOMPARE(form.Label3->text(), QStringLiteral("From Directory"));
    QCOMPARE(form.Label4->text(), QStringLiteral("File Extension"));

    // Focus must pass from each widget to the next in this order. The `i + 1` bound compares
    // consecutive pairs.
    QWidget* expectedOrder[] = {form.FromText,  form.ToTextEdit, form.SourceDirEdit,
                                form.BusyLight, form.Button1,    form.FileExtensionEdit,
                                form.Messages};
    for (std::size_t i = 0; i + 1 < std::size(expectedOrder); ++i) {
      QCOMPARE(expectedOrder[i]->nextInFocusChain(), expectedOrder[i + 1]);
    }
  }

  void altGClicksGo() {
    TForm1 form;
    // With the search box empty, a run moves focus there instead of starting. Seeing focus land on
    // it proves the Alt+G mnemonic of "&Go" clicked the button.
    form.FromText->clear();
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.FromText);
  }

  void focusGoesToTheFirstEmptyBox_data() {
    QTest::addColumn<QString>("empty");
    // Each row names a box by its object name, which findChild looks up below.
    QTest::newRow("search") << "FromText";
    QTest::newRow("replacement") << "ToTextEdit";
    QTest::newRow("folder") << "SourceDirEdit";
  }

  void focusGoesToTheFirstEmptyBox() {
    QFETCH(QString, empty);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Focus starts on the mask box, so seeing it end on the emptied box shows the click moved it
    // there.
    form.FileExtensionEdit->setFocus();
    auto* box = form.findChild<QLineEdit*>(empty);
    QVERIFY(box != nullptr);
    box->clear();
    form.Button1Click();
    QCOMPARE(QApplication::focusWidget(), box);
    // The button still reads "&Go" and the mask is untouched, so no run started.
    QCOMPARE(form.Button1->text(), QStringLiteral("&Go"));
    QCOMPARE(form.FileExtensionEdit->text(), QStringLiteral("*.htm"));
  }

  void anEmptyFolderShowsNoFilesFound() {
    QTemporaryDir dir;
    TForm1 form;
    form.SourceDirEdit->setText(dir.path());
    form.show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The zero-delay timer fires inside the message box's own event loop. It records the box and
    // accepts it, and without it Button1Click would block waiting for a click.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->accept();
    });
    form.Button1Click();
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("No files found"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
    QCOMPARE(form.Button1->text(), QStringLiteral("&Go"));
    // No pause means no file was processed.
    QCOMPARE(sleeps_, 0);
  }

  void aRunReplacesInEveryListedFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // Each written file gains the marker after every "</PRE>" and ends its lines with CR LF, and a
    // final line end is added when missing ("</PRE>" becomes "</PRE> <!*END HEADER*>\r\n").
    writeFile(folder + "a.htm", "x</PRE>y\r\nz</PRE>\r\n");
    writeFile(folder + "b.htm", "one\ntwo</PRE>\n");         // LF line ends
    writeFile(folder + "c.htm", "no marker, no final end");  // nothing to replace: kept as is
    writeFile(folder + "d.HTM", "</PRE>");                   // the mask ignores case
    writeFile(folder + ".hidden.htm", "</PRE>\n");           // hidden: passed over
    writeFile(folder + "e.txt", "</PRE>\n");                 // does not match the mask
    writeFile(folder + "ro.htm", "</PRE>\n");
    ::chmod((folder + "ro.htm").c_str(), 0444);

    TForm1 form;
    form.SourceDirEdit->setText(dir.path());  // no final separator: the run adds it
    bool runningDuringRun = false;
    // Records whether the button reads "&Stop" while a file's pause runs, that is, during the run.
    onSleep_ = [&] { runningDuringRun = form.Button1->text() == QStringLiteral("&Stop"); };
    form.Button1Click();

    // The run writes the trailing separator back into the folder box.
    QCOMPARE(form.SourceDirEdit->text(), dir.path() + "/");
    QCOMPARE(readFile(folder + "a.htm"),
             std::string("x</PRE> <!*END HEADER*>y\r\nz</PRE> <!*END HEADER*>\r\n"));
    QCOMPARE(readFile(folder + "b.htm"), std::string("one\r\ntwo</PRE> <!*END HEADER*>\r\n"));
    QCOMPARE(readFile(folder + "c.htm"), std::string("no marker, no final end"));
    QCOMPARE(readFile(folder + "d.HTM"), std::string("</PRE> <!*END HEADER*>\r\n"));
    QCOMPARE(readFile(folder + ".hidden.htm"), std::string("</PRE>\n"));
    QCOMPARE(readFile(folder + "e.txt"), std::string("</PRE>\n"));
    QCOMPARE(readFile(folder + "ro.htm"), std::string("</PRE>\n"));
    // The message is the file name followed directly by the text, with no separator.
    QCOMPARE(form.Messages->toPlainText(), QStringLiteral("ro.htmCould not be opened."));
    // a.htm, b.htm and d.HTM are written, giving three pauses.
    QCOMPARE(sleeps_, 3);  // one pause per written file, none for the failed or kept ones
    QVERIFY(runningDuringRun);
    QCOMPARE(form.Button1->text(), QStringLiteral("&Go"));
    QVERIFY(!form.BusyLight->isChecked());

    // A second run adds the marker again behind each "</PRE>"; messages accumulate.
    form.Button1Click();
    // A second run finds "</PRE>" again and appends a second marker, so runs do not detect earlier
    // replacements.
    QCOMPARE(readFile(folder + "d.HTM"), std::string("</PRE> <!*END HEADER*> <!*END HEADER*>\r\n"));
    QCOMPARE(form.Messages->toPlainText(),
             QStringLiteral("ro.htmCould not be opened.\nro.htmCould not be opened."));
    ::chmod((folder + "ro.htm").c_str(), 0644);
  }

  void aFileWhoseRewriteDoesNotFitStaysWhole() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // Declared after dir, so it is destroyed first and the mount is gone before the temporary
    // folder is removed.
    const SmallFileSystem disk(folder);
    if (!disk.mounted()) {
      QSKIP("mounting a small file system is not permitted here");
    }
    // 2,000 lines of 23 bytes: 46,000 bytes that grow to 80,000 with CR LF line ends and the
    // marker, more than the 64 KiB the file system holds.
    std::string original;
    for (int line = 0; line < 2000; ++line) {
      char text[32];
      // Four digits, a space, "</PRE>" (six), a space, ten letters and LF make 23 bytes.
      std::snprintf(text, sizeof text, "%04d </PRE> abcdefghij\n", line);
      original += text;
    }
    QCOMPARE(original.size(), std::size_t{46000});
    writeFile(folder + "big.htm", original);
    writeFile(folder + "small.htm", "</PRE>\n");

    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    form.Button1Click();

    // The original bytes are intact, so a failed write neither truncates nor half-rewrites the
    // file. Its failure is reported with the same message as an open failure.
    QCOMPARE(readFile(folder + "big.htm"), original);
    QCOMPARE(form.Messages->toPlainText(), QStringLiteral("big.htmCould not be opened."));
    QCOMPARE(readFile(folder + "small.htm"), std::string("</PRE> <!*END HEADER*>\r\n"));
    // Nothing is left behind by the failed write.
    QCOMPARE(namesIn(folder), (std::vector<std::string>{"big.htm", "small.htm"}));
  }

  void aRewrittenFileKeepsItsPermissions() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "a.htm", "</PRE>\n");
    ::chmod((folder + "a.htm").c_str(), 0640);
    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    form.Button1Click();
    // One pause for one written file, so the check confirms the file was rewritten.
    QCOMPARE(readFile(folder + "a.htm"), std::string("</PRE> <!*END HEADER*>\r\n"));
    struct stat info {};
    QCOMPARE(::stat((folder + "a.htm").c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, which must still read 0640.
    QCOMPARE(info.st_mode & 07777, 0640u);
    // A single remaining name shows the rewrite left no extra file behind.
    QCOMPARE(namesIn(folder), (std::vector<std::string>{"a.htm"}));
  }

  void namesHoldingLineBreaksArePassedOverAndReported() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // Read from the listing text, these names would stand for "a.htm" (once more) and for
    // "e.txt", which does not match the mask.
    writeFile(folder + "a.htm", "</PRE>\n");
    writeFile(folder + "e.txt", "</PRE>\n");
    writeFile(folder + "a.htm\nb.htm", "</PRE>\n");
    writeFile(folder + "e.txt\nq.htm", "</PRE>\n");
    writeFile(folder + "c\r.htm", "</PRE>\n");

    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    form.Button1Click();

    QCOMPARE(readFile(folder + "a.htm"), std::string("</PRE> <!*END HEADER*>\r\n"));
    for (const char* untouched : {"e.txt", "a.htm\nb.htm", "e.txt\nq.htm", "c\r.htm"}) {
      QCOMPARE(readFile(folder + untouched), std::string("</PRE>\n"));
    }
    // Sorted because the order of the messages follows the directory listing. In the reported
    // names, <LF> and <CR> stand for the breaks.
    QStringList reported = form.Messages->toPlainText().split(QLatin1Char('\n'));
    reported.sort();
    QCOMPARE(reported,
             (QStringList{
                 QStringLiteral("a.htm<LF>b.htmPassed over: its name holds a line break."),
                 QStringLiteral("c<CR>.htmPassed over: its name holds a line break."),
                 QStringLiteral("e.txt<LF>q.htmPassed over: its name holds a line break."),
             }));
    // Only a.htm is written. The names holding breaks are neither written nor taken as the names
    // they would split into.
    QCOMPARE(sleeps_, 1);  // one written file
    // All five files still exist, so none was removed or renamed.
    QCOMPARE(namesIn(folder).size(), std::size_t{5});
  }

  // A file in which the search text does not occur is left exactly as it is (its line ends
  // and its time included), whether it is named directly or through a link; a read-only one
  // gives no message, since nothing had to be written.
  void aFileWithoutTheSearchTextIsNeverRewritten() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    struct Kept {
      const char* name;
      const char* content;
    };
    const Kept kept[] = {
        {"lf.htm", "one\ntwo\n"},  {"no-end.htm", "no final end"},
        {"cr.htm", "a\rb\r"},      {"empty.htm", ""},
        {"ro.htm", "read only\n"}, {"target.txt", "reached by a link\n"},
    };
    for (const Kept& file : kept) {
      writeFile(folder + file.name, file.content);
    }
    ::chmod((folder + "ro.htm").c_str(), 0444);
    // A relative link target is resolved from the link's own folder. link.htm matches the mask,
    // while its target holds no "</PRE>".
    std::filesystem::create_symlink("target.txt", folder + "link.htm");
    // Comparing the write time proves the file was not rewritten with identical content.
    const auto timeBefore = std::filesystem::last_write_time(folder + "lf.htm");

    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    form.Button1Click();

    for (const Kept& file : kept) {
      QCOMPARE(readFile(folder + file.name), std::string(file.content));
    }
    QVERIFY(std::filesystem::is_symlink(folder + "link.htm"));
    QCOMPARE(std::filesystem::last_write_time(folder + "lf.htm"), timeBefore);
    QVERIFY(form.Messages->toPlainText().isEmpty());
    QCOMPARE(sleeps_, 0);
    ::chmod((folder + "ro.htm").c_str(), 0644);
  }

  // The run covers the chosen folder only: a link whose file lies elsewhere (beside the folder,
  // in a subfolder, anywhere by an absolute path) is passed over and named in the messages box,
  // and the file it names keeps its content. A link to a file of the folder is followed.
  void linksLeadingOutOfTheFolderArePassedOverAndReported() {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    const std::string inbox = root + "inbox/";
    // The subfolder counts as outside: only files directly in the chosen folder may be reached
    // through a link.
    std::filesystem::create_directories(inbox + "sub");
    std::filesystem::create_directories(root + "outside");
    writeFile(root + "outside/target.htm", "</PRE>\n");
    writeFile(inbox + "sub/deeper.htm", "</PRE>\n");
    writeFile(inbox + "own.txt", "</PRE>\n");
    std::filesystem::create_symlink("../outside/target.htm", inbox + "evil.htm");
    std::filesystem::create_symlink(root + "outside/target.htm", inbox + "absolute.htm");
    std::filesystem::create_symlink("sub/deeper.htm", inbox + "down.htm");
    // The alias leads to own.txt in the folder. The run follows it and rewrites own.txt even
    // though ".txt" does not match the mask.
    std::filesystem::create_symlink("own.txt", inbox + "alias.htm");
    // The folder reached through a link of its own counts as the folder.
    std::filesystem::create_directory_symlink("inbox", root + "inbox-link");

    TForm1 form;
    // The folder is given through a directory link and has no trailing separator.
    form.SourceDirEdit->setText(QString::fromStdString(root + "inbox-link"));
    form.Button1Click();

    QCOMPARE(readFile(root + "outside/target.htm"), std::string("</PRE>\n"));
    QCOMPARE(readFile(inbox + "sub/deeper.htm"), std::string("</PRE>\n"));
    QCOMPARE(readFile(inbox + "own.txt"), std::string("</PRE> <!*END HEADER*>\r\n"));
    // Every link is still a link afterwards, so following alias.htm wrote through it rather than
    // replacing it with a file.
    for (const char* link : {"evil.htm", "absolute.htm", "down.htm", "alias.htm"}) {
      QVERIFY(std::filesystem::is_symlink(inbox + link));
    }
    QStringList reported = form.Messages->toPlainText().split(QLatin1Char('\n'));
    reported.sort();
    QCOMPARE(reported, (QStringList{
                           QStringLiteral("absolute.htmPassed over: it leads out of the folder."),
                           QStringLiteral("down.htmPassed over: it leads out of the folder."),
                           QStringLiteral("evil.htmPassed over: it leads out of the folder."),
                       }));
    // The one pause is for own.txt, reached through alias.htm.
    QCOMPARE(sleeps_, 1);
  }

  void theLightBlinksAfterEachFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    for (const char* name : {"1.htm", "2.htm", "3.htm"}) {
      writeFile(folder + name, "</PRE>\n");
    }
    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    std::vector<bool> lights;
    // Records the light inside each pause, that is, before the toggle that follows each file.
    onSleep_ = [&] { lights.push_back(form.BusyLight->isChecked()); };
    form.Button1Click();
    // Read before each toggle: off, on, off.
    QCOMPARE(lights, (std::vector<bool>{false, true, false}));
    QVERIFY(!form.BusyLight->isChecked());
  }

  void anEmptyMaskCoversEveryFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "plain", "a</PRE>");
    writeFile(folder + "x.txt", "b</PRE>");
    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    // An empty mask is replaced by "*.*", which also matches "plain", a name without a dot.
    form.FileExtensionEdit->clear();
    form.Button1Click();
    QCOMPARE(form.FileExtensionEdit->text(), QStringLiteral("*.*"));
    QCOMPARE(readFile(folder + "plain"), std::string("a</PRE> <!*END HEADER*>\r\n"));
    QCOMPARE(readFile(folder + "x.txt"), std::string("b</PRE> <!*END HEADER*>\r\n"));
  }

  void stopEndsTheRunAfterTheCurrentFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    for (const char* name : {"1.htm", "2.htm", "3.htm"}) {
      writeFile(folder + name, "</PRE>\n");
    }
    TForm1 form;
    form.SourceDirEdit->setText(dir.path() + "/");
    // The click arrives while the first file's pause runs; the boxes typed into meanwhile
    // are not read again.
    onSleep_ = [&] {
      QCOMPARE(form.Button1->text(), QStringLiteral("&Stop"));
      form.FromText->setText(QStringLiteral("other"));
      form.Button1->click();
    };
    form.Button1Click();
    // One pause shows that only the first file was processed before the stop took effect.
    QCOMPARE(sleeps_, 1);
    QCOMPARE(readFile(folder + "1.htm"), std::string("</PRE> <!*END HEADER*>\r\n"));
    QCOMPARE(readFile(folder + "2.htm"), std::string("</PRE>\n"));
    QCOMPARE(readFile(folder + "3.htm"), std::string("</PRE>\n"));
    QCOMPARE(form.Button1->text(), QStringLiteral("&Go"));
  }

  void listingPassesOverHiddenEntriesAndFolders() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "a.qnu", "");
    writeFile(folder + ".b.qnu", "");
    std::filesystem::create_directory(folder + "c.qnu");
    // The listing is the count and a CR, then each name followed by LF, then a closing CR. The
    // hidden file and the folder are left out.
    QCOMPARE(ListFilesUnfiltered(folder + "*.qnu", 32, 2), std::string("1\ra.qnu\n\r"));
    QCOMPARE(ListFilesUnfiltered(folder + "*.none", 32, 2), std::string("0\r"));
    // A missing folder gives a count of zero, the same as a pattern with no matches.
    QCOMPARE(ListFilesUnfiltered(folder + "missing/*.*", 32, 2), std::string("0\r"));
  }

  void listingLeavesOutNamesItCannotCarry() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    writeFile(folder + "a.qnu", "");
    writeFile(folder + "b\n.qnu", "");
    std::vector<std::string> unlistable;
    // The optional fourth argument collects the names left out for holding a line break. The
    // listing text is the same with or without it.
    QCOMPARE(ListFilesUnfiltered(folder + "*.qnu", 32, 2, &unlistable),
             std::string("1\ra.qnu\n\r"));
    QCOMPARE(unlistable, std::vector<std::string>{"b\n.qnu"});
    QCOMPARE(ListFilesUnfiltered(folder + "*.qnu", 32, 2), std::string("1\ra.qnu\n\r"));
  }

  void listingWritesTheLow32BitsOfTheSizeAsSigned() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/big.bin";
    // A sparse file of 4 GiB + 3 GiB: low half 0xC0000000 as a signed number.
    { std::ofstream out(path, std::ios::binary); }
    // 7 GiB is 0x1C0000000. Its low 32 bits are 0xC0000000 (3221225472), which as a signed 32-bit
    // value is 3221225472 − 4294967296 = −1073741824. resize_file makes the file sparse, so it
    // takes no real disk space.
    std::filesystem::resize_file(path, (4ull << 30) + (3ull << 30));
    QCOMPARE(ListFilesUnfiltered(path, 32, 32), std::string("1\r-1073741824\n\r"));
  }

  void screenshotOfTheWindow() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // CORVANE_ARTIFACTS_DIR comes from the build. mkpath creates the folder if needed, so the save
    // can succeed.
    const QString folder = QStringLiteral(CORVANE_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    QVERIFY(form.grab().save(folder + "/relinker-window.png"));
  }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the slots. The .moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(RelinkerTest)
#include "relinker_test.moc"
