#include "replace_tool/relinkerunit.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/KtStringManip.h"
#include "platform/fs/folder_search.h"
#include "platform/rtl/clock.h"
#include "replace_tool/ListFilesUnfiltered.h"
#include "replace_tool/replace_file.h"

const char* const TForm1::kDefaultFolder = "/srv/OpalynCLIENTS/INBOX";

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
const char* const kCouldNotOpen = "Could not be opened.";
const char* const kPassedOver = "Passed over: its name holds a line break.";
const char* const kLeadsOut = "Passed over: it leads out of the folder.";

QLineEdit* makeEdit(QWidget* parent, int left, int top, int width, const char* text) {
  auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
  edit->setGeometry(left, top, width, 21);
  return edit;
}

QLabel* makeLabel(QWidget* parent, int left, int top, const char* caption, const QFont& font) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  label->setFont(font);
  label->move(left, top);
  label->adjustSize();
  return label;
}

std::string toBytes(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

// The text as lines, each followed by CR LF: a line ends at CR LF, a lone CR or a lone LF, and
// a last line without an end gets one. Every other byte, NUL included, is kept, so a file that
// holds binary bytes loses nothing but has its line ends rewritten.
std::string withCrLfLines(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCR || c == kLF) {
      lines += "\r\n";
      if (c == kCR && i + 1 < text.size() && text[i + 1] == kLF) {
        ++i;
      }
    } else {
      lines += c;
    }
  }
  if (!text.empty() && text.back() != kCR && text.back() != kLF) {
    lines += "\r\n";
  }
  return lines;
}

bool readWholeFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The platform's read-only attribute refuses writing to everyone, the administrator included;
// the owner's write permission stands for it here, so a run as root behaves the same.
bool isReadOnly(const std::string& path) {
  fsys::FolderSearch search(path);
  fsys::FindData entry;
  return search.next(entry) && (entry.attributes & fsys::kAttrReadOnly) != 0;
}

bool writeWholeFile(const std::string& path, const std::string& content) {
  return !isReadOnly(path) && ReplaceFileContent(path, content);
}

// The real path of the listed file `name` when it lies in the folder whose real path is
// `realFolder` (the folder itself, as the run covers no subfolders); empty when the name is a
// link that leads elsewhere. Reading and writing then use this path, so they reach the file
// that was checked. A name that cannot be resolved is answered as it stands, and fails to open.
std::string pathInsideFolder(const std::string& realFolder, const std::string& folder,
                             const std::string& name) {
  const std::string real = RealPath(folder + name);
  if (real.empty()) {
    return folder + name;
  }
  const std::size_t slash = real.rfind('/');
  const std::string realParent = slash == 0 ? std::string("/") : real.substr(0, slash);
  return realParent == realFolder ? real : std::string();
}

// A name on one line of the messages box: CR and LF written as <CR> and <LF>.
std::string shownOnOneLine(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    shown += c == kCR ? std::string("<CR>") : c == kLF ? std::string("<LF>") : std::string(1, c);
  }
  return shown;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Search & Replace Text in Files"));
  setGeometry(299, 111, 394, 288);
  setFixedSize(394, 288);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  const QFont labelFont(QStringLiteral("MS Sans Serif"), 10);

  // Created in tab order.
  FromText = makeEdit(this, 112, 8, 233, "</PRE>");
  ToTextEdit = makeEdit(this, 112, 40, 233, "</PRE> <!*END HEADER*>");
  SourceDirEdit = makeEdit(this, 112, 72, 233, kDefaultFolder);
  BusyLight = new QRadioButton(QStringLiteral("z"), this);
  BusyLight->setGeometry(327, 107, 17, 17);
  // The light is a lamp, not a choice: without auto-exclusivity code can switch it off again.
  BusyLight->setAutoExclusive(false);
  Button1 = new QPushButton(QStringLiteral("&Go"), this);
  Button1->setGeometry(240, 104, 75, 25);
  FileExtensionEdit = makeEdit(this, 112, 104, 81, "*.htm");
  Messages = new QPlainTextEdit(this);
  Messages->setGeometry(8, 136, 369, 105);

  Label1 = makeLabel(this, 8, 11, "Replace", labelFont);
  Label2 = makeLabel(this, 9, 45, "With", labelFont);
  Label3 = makeLabel(this, 8, 74, "From Directory", labelFont);
  Label4 = makeLabel(this, 9, 107, "File Extension", labelFont);

  setTabOrder(FromText, ToTextEdit);
  setTabOrder(ToTextEdit, SourceDirEdit);
  setTabOrder(SourceDirEdit, BusyLight);
  setTabOrder(BusyLight, Button1);
  setTabOrder(Button1, FileExtensionEdit);
  setTabOrder(FileExtensionEdit, Messages);

  // The controls keep their names, so tools and tests can find them.
  FromText->setObjectName(QStringLiteral("FromText"));
  ToTextEdit->setObjectName(QStringLiteral("ToTextEdit"));
  SourceDirEdit->setObjectName(QStringLiteral("SourceDirEdit"));
  BusyLight->setObjectName(QStringLiteral("BusyLight"));
  Button1->setObjectName(QStringLiteral("Button1"));
  FileExtensionEdit->setObjectName(QStringLiteral("FileExtensionEdit"));
  Messages->setObjectName(QStringLiteral("Messages"));

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::Button1Click() {
  if (Button1->text() == QStringLiteral("&Go")) {
    StopRequested = false;
    doswap();
  } else {
    StopRequested = true;
  }
}

void TForm1::showNoFilesFound() {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("No files found"),
                  QMessageBox::Ok, this);
  box.exec();
}

void TForm1::doswap() {
  for (QLineEdit* box : {FromText, ToTextEdit, SourceDirEdit}) {
    if (box->text().isEmpty()) {
      box->setFocus();
      return;
    }
  }
  const std::string search = toBytes(FromText->text());
  const std::string replacement = toBytes(ToTextEdit->text());
  if (FileExtensionEdit->text().isEmpty()) {
    FileExtensionEdit->setText(QStringLiteral("*.*"));
  }
  if (!SourceDirEdit->text().endsWith(QLatin1Char('/'))) {
    SourceDirEdit->setText(SourceDirEdit->text() + QLatin1Char('/'));
  }
  // The boxes are read once; what the user types during the run does not change it.
  const std::string folder = toBytes(SourceDirEdit->text());
  const std::string mask = toBytes(FileExtensionEdit->text());

  // The listing text cannot carry a name that holds CR or LF: read from it, such a name would
  // stand for other files. Those files are passed over and named in the messages box.
  std::vector<std::string> unlistable;
  std::string list = ListFilesUnfiltered(folder + mask, 32, 2, &unlistable);
  for (const std::string& name : unlistable) {
    Messages->appendPlainText(QString::fromLocal8Bit(shownOnOneLine(name) + kPassedOver));
  }
  if (StrBefore(list, std::string(1, kCR)) == "0") {
    showNoFilesFound();
    return;
  }
  list = StrAfter(list, std::string(1, kCR));

  const std::string realFolder = RealPath(folder);

  Button1->setText(QStringLiteral("&Stop"));
  Button1->repaint();
  struct RunEnd {
    TForm1* form;
    ~RunEnd() {
      form->Button1->setText(QStringLiteral("&Go"));
      form->BusyLight->setChecked(false);
    }
  } runEnd{this};

  while (!list.empty()) {
    const std::string name = StrBefore(list, std::string(1, kLF));
    list = StrAfter(list, std::string(1, kCR));
    // A link must not carry the run out of the chosen folder, to files the user did not pick.
    const std::string path = pathInsideFolder(realFolder, folder, name);
    if (path.empty()) {
      Messages->appendPlainText(QString::fromLocal8Bit(name + kLeadsOut));
      continue;
    }

    std::string content;
    if (!readWholeFile(path, content)) {
      Messages->appendPlainText(QString::fromLocal8Bit(name + kCouldNotOpen));
      continue;
    }
    const std::string lines = withCrLfLines(content);
    // Nothing to replace: the file is left exactly as it is, line ends and time included.
    if (lines.find(search) == std::string::npos) {
      continue;
    }
    const std::string replaced = StrReplaceAll(lines, search, replacement);
    if (!writeWholeFile(path, withCrLfLines(replaced))) {
      Messages->appendPlainText(QString::fromLocal8Bit(name + kCouldNotOpen));
      continue;
    }
    stopnow();
    if (StopRequested) {
      break;
    }
  }
}

void TForm1::stopnow() {
  rtl::Sleep(50);
  BusyLight->setChecked(!BusyLight->isChecked());
  QApplication::processEvents();
}
