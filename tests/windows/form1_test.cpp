// The main window: its layout and focus, the page browser and the proposed
// output name, Browse, and whole runs driven through its controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "pictures.h"
#include "xpm_hot_spot.h"
#include "window_test_support.h"

namespace sorvelin::windows::test {
namespace {

namespace fs = std::filesystem;

// Run and window tests compare these texts byte for byte, in UTF-8, with what ModalAnswers
// recorded from the message box, so punctuation counts as much as wording. A run ends in one of
// the first six; kDriveNotReady comes from picking a drive and not from a run.
const std::string kCompleted = "テキストファイルの作成が完了しました。";
const std::string kCancelled = "テキストファイルの作成が中止されました。";
const std::string kFailed = "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。";
const std::string kNoFileSelected = "htm/htmlファイルが選択されていません。";
const std::string kNoOutputName = "作成するファイル名が入力されていません。";
const std::string kBadOutputName = "作成するファイル名が誤っています。";
const std::string kDriveNotReady = "ドライブが準備されていません。";
const std::string kErrorTitle = "エラーメッセージ";

// Tries the Qt classes that carry a caption, one cast at a time. A control that is none of them,
// such as the folder, drive and file lists, falls through to an empty string, which is why their
// rows in kControls have "" as text.
QString TextOf(QWidget* control) {
  if (auto* frame = qobject_cast<QGroupBox*>(control)) return frame->title();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  return {};
}

// Layout ----------------------------------------------------------------------

struct ControlCase {
  const char* name;
  const char* container;  // object name of the parent
  // Compared with QWidget::geometry(), which is relative to the parent, so moving a frame leaves
  // its children's numbers as they are. Command2 at (368, 16) inside Frame2 at (16, 216) stands at
  // (384, 232) in Form1.
  QRect geometry;         // pixels, in the container
  std::string text;
};

// The container column is checked as strictly as the geometry: a control with the right rectangle
// under the wrong parent fails. Check5's caption holds exactly 37 spaces between its two
// sentences, written as a count because a different number would break the exact comparison.
const ControlCase kControls[] = {
    {"Frame1", "Form1", {16, 8, 433, 201}, "HTM/HTMLファイルの選択"},
    {"Dir1", "Frame1", {8, 16, 217, 156}, ""},
    {"Drive1", "Frame1", {8, 176, 217, 20}, ""},
    {"File1", "Frame1", {240, 16, 185, 172}, ""},
    {"Frame2", "Form1", {16, 216, 433, 57}, ""},
    {"Label1", "Frame2", {8, 16, 65, 25}, "作成する   ファイル名"},
    {"Text1", "Frame2", {72, 16, 289, 18}, "C:"},
    {"Command2", "Frame2", {368, 16, 57, 33}, "参照"},
    {"Frame4", "Form1", {16, 280, 289, 121}, "設定"},
    {"Check1", "Frame4", {16, 16, 201, 17}, "<BR><P> ⇒ 改行コードに置きかえ"},
    {"Check2", "Frame4", {16, 32, 161, 17}, "<HR> ⇒ 点線に置きかえ"},
    {"Check4", "Frame4", {16, 48, 193, 17}, "特殊文字の自動変換を行う"},
    {"Check3", "Frame4", {16, 64, 193, 17}, "ＨＴＭ文中のコメント行を削除する"},
    {"Check5", "Frame4", {16, 88, 257, 25},
     "右端で折り返す。" + std::string(37, ' ') + "(表組みが、崩れてしまう場合があります。)"},
    {"Command1", "Form1", {320, 288, 81, 73}, "実行"},
    {"Image1", "Form1", {416, 288, 32, 32}, ""},
    {"Command3", "Form1", {248, 408, 89, 25}, "簡易 Help"},
    {"Command4", "Form1", {352, 408, 89, 25}, "終了(閉じる)"},
};

class MainWindowTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no pages carry over from one test to the
  // next. As a fixture member the folder also outlives the windows, which are locals of the test
  // body and are gone before it is.
  PageFolder pages;
};

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThemAndKeepTheirPlaceOnResize) {
  MainWindow window(pages.path());
  // The first pass checks the layout as the window opens, the second the same table after the
  // resize to 700 by 600. The resize at the end of the second pass has nothing left to check.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ControlCase& c : kControls) {
      SCOPED_TRACE(c.name);
      QWidget* control = window.control(c.name);
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->parentWidget()->objectName().toStdString(), c.container);
      EXPECT_EQ(control->geometry(), c.geometry);
      EXPECT_EQ(TextOf(control).toStdString(), c.text);
    }
    window.form.resize(700, 600);
    // Work that the resize has queued gets done here. Without it the second pass could read
    // rectangles before anything had a chance to move them.
    QCoreApplication::processEvents();
  }
}

TEST_F(MainWindowTest, WindowIsSizableWithItsCaptionPlaceAndClientArea) {
  SORVELIN_SKIP_UNDER_WAYLAND("the compositor places the windows");
  MainWindow window(pages.path());
  // This size leaves a margin round the outermost controls of kControls: Frame1 ends at x = 16 +
  // 433 = 449 of 465, and the bottom buttons end at y = 408 + 25 = 433 of 444.
  window.form.resize(465, 444);
  EXPECT_EQ(window.form.windowTitle().toStdString(), "Sorvelin");
  EXPECT_EQ(window.form.pos(), QPoint(95, 104));
  EXPECT_EQ(window.form.size(), QSize(465, 444));
  // Qt fixes a window's size by making its minimum and maximum equal, so two different values show
  // that the user can size it.
  EXPECT_NE(window.form.minimumSize(), window.form.maximumSize());
  EXPECT_TRUE(window.form.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(window.form.parentWidget(), nullptr);
}

TEST_F(MainWindowTest, StartsWithEverySettingTickedAndNothingSelected) {
  // Form1 is built directly instead of through MainWindow, which is given a folder. That way the
  // lists must take their start from the process's current folder, and the settings and output
  // name are seen as the form itself sets them.
  Form1 form;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(Find<QCheckBox>(form, ("Check" + std::to_string(i)).c_str())->isChecked()) << i;
  }
  EXPECT_EQ(form.OutputName(), "C:");
  EXPECT_EQ(form.SelectedFileName(), "");
  const QString start = QDir::currentPath();
  EXPECT_EQ(Find<DirectoryList>(form, "Dir1")->Path(), start);
  EXPECT_EQ(Find<FileList>(form, "File1")->Folder(), start);
  EXPECT_EQ(form.FileListDirectory(), start.toStdString());
  // Volumes are compared in the file system's own bytes, hence NativePath on the Qt string and
  // NativeVolume on the list, not the decoded text that the list shows.
  EXPECT_EQ(Find<DriveList>(form, "Drive1")->NativeVolume(), DriveList::VolumeOf(NativePath(start)));
  EXPECT_EQ(form.ProgressWindow(), nullptr) << "the progress window comes with the first run";
}

TEST_F(MainWindowTest, TabWalksTheControlsInTabIndexOrderFromDrive1) {
  SORVELIN_SKIP_UNDER_WAYLAND("a headless compositor activates no window, so no control has the focus");
  MainWindow window(pages.path());
  // Thirteen controls and then Drive1 once more, which shows that the last Tab stop leads back to
  // the first. The order is not the one on screen: Command1, Command3, Command4 and Command2 come
  // between Check2 and Check3.
  const std::vector<std::string> order = {"Drive1", "Dir1",     "File1",    "Text1",    "Check1",
                                          "Check2", "Command1", "Command3", "Command4", "Command2",
                                          "Check3", "Check4",   "Check5",   "Drive1"};
  std::vector<std::string> walked;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The focus is noted before Tab is pressed, so the first entry is the control that has the
    // focus when the window opens. The Tab after the fourteenth entry moves on but is not
    // recorded.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    walked.push_back(focus->objectName().toStdString());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_EQ(walked, order);
}

TEST_F(MainWindowTest, EnterInTheTextBoxPressesNoButton) {
  SORVELIN_SKIP_UNDER_WAYLAND("a headless compositor has no keyboard, and Qt fails on keys typed into a text box there");
  pages.Add("page.htm", "a");
  ModalAnswers answers;
  MainWindow window(pages.path());
  // With a page selected, a press of Run would end in a message and a press of Browse would open a
  // dialog. Only then do the two empty lists at the end mean that neither button was pressed.
  window.SelectFile("page.htm");
  for (const char* name : {"Command1", "Command2", "Command3", "Command4"}) {
    // In a Qt dialog, Enter presses a default or autoDefault button. Checking both flags also
    // covers Help and Exit, whose press would leave no trace in the recorded messages and dialogs.
    auto* button = Find<QPushButton>(window.form, name);
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << name;
  }
  // Key_Return is the main keyboard's key and Key_Enter the one on the number pad. Qt reports them
  // as different keys, so both are sent.
  QTest::keyClick(window.control("Text1"), Qt::Key_Return);
  QTest::keyClick(window.control("Text1"), Qt::Key_Enter);
  EXPECT_TRUE(answers.messages.empty());
  EXPECT_TRUE(answers.dialogs.empty());
}

// A button with the focus and the key that presses it.
struct KeyPressCase {
  const char* what;
  const char* button;
  Qt::Key key;
};

// GoogleTest finds this by argument-dependent lookup when it prints a test's parameter. Without it
// a failure would show the struct as raw bytes, so the function has to stay in the struct's
// namespace.
void PrintTo(const KeyPressCase& c, std::ostream* out) { *out << c.what; }

// WithParamInterface adds GetParam without a base of its own. TestWithParam would bring in a
// second testing::Test beside the one that MainWindowTest already derives from.
class FocusedButtonKey : public MainWindowTest, public ::testing::WithParamInterface<KeyPressCase> {};

TEST_P(FocusedButtonKey, PressesTheButton) {
  pages.Add("page.htm", "a");
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");
  // The button's name decides further down what counts as pressed: the completion message for
  // Command1, a recorded dialog for Command2, a visible Form2 for Command3. A new button in the
  // value list needs its own branch, as the last one takes it for Help.
  QWidget* button = window.control(GetParam().button);
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, GetParam().key);
  const std::string pressed = GetParam().button;
  if (pressed == "Command1") {
    ASSERT_EQ(answers.messages.size(), 1u) << "Run";
    EXPECT_EQ(answers.messages[0].text, kCompleted);
  } else if (pressed == "Command2") {
    EXPECT_EQ(answers.dialogs.size(), 1u) << "Browse";
  } else {
    bool help = false;
    // Help opens a window of its own and is not recorded by ModalAnswers, so it is looked for
    // among the program's top-level widgets. It is closed once found, so that the next Help case
    // cannot take this window for the one it opened.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String("Form2") && top->isVisible()) {
        help = true;
        top->close();
      }
    }
    EXPECT_TRUE(help) << "Help";
  }
}

// The lambda turns `what` into the last part of the test's name, as in
// MainWindow/FocusedButtonKey.PressesTheButton/RunByReturn. GoogleTest accepts letters, digits and
// underscores there and wants unique names, so these strings cannot hold spaces as those in the
// plain tables do.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, FocusedButtonKey,
    ::testing::Values(KeyPressCase{"RunByReturn", "Command1", Qt::Key_Return},
                      KeyPressCase{"RunByEnter", "Command1", Qt::Key_Enter},
                      KeyPressCase{"RunBySpace", "Command1", Qt::Key_Space},
                      KeyPressCase{"BrowseByReturn", "Command2", Qt::Key_Return},
                      KeyPressCase{"HelpByReturn", "Command3", Qt::Key_Return},
                      KeyPressCase{"HelpByEnter", "Command3", Qt::Key_Enter}),
    [](const ::testing::TestParamInfo<KeyPressCase>& info) { return std::string(info.param.what); });

TEST_F(MainWindowTest, PictureShowsTheSmileyWithTheHandPointerAtItsFingertip) {
  MainWindow window(pages.path());
  auto* image = Find<QLabel>(window.form, "Image1");
  EXPECT_EQ(image->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(image->cursor().shape(), Qt::BitmapCursor);
  // The expected hot spot is read from the pointer's own XPM data, so a redrawn pointer brings its
  // new point along. The assertion has to come before the optional is dereferenced.
  const std::optional<QPoint> fingertip = resources::XpmHotSpot(kHandCursor);
  ASSERT_TRUE(fingertip.has_value());
  EXPECT_EQ(image->cursor().hotSpot(), *fingertip);
  // The hand belongs to the picture alone: the form round it keeps the arrow.
  EXPECT_EQ(window.form.cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(window.form.windowIcon().isNull());
}

TEST(Program, StartsAndKeepsRunningWithItsWindow) {
  QProcess program;
  program.start(QStringLiteral(SORVELIN_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted());
  // Here a timeout is the success: waitForFinished gives false when the program still runs after
  // 1.5 seconds. If it ended early the call gives true, and what it wrote to standard error goes
  // into the failure text.
  EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
  program.kill();
  // Waits for the killed process to be gone before the QProcess object is destroyed.
  program.waitForFinished();
}

// The page browser -----------------------------------------------------------

struct ProposalCase {
  const char* folder;
  const char* file;
  const char* proposed;
};

// Expected names that pin down the rule. In index.html the last four letters "html" give way to
// "txt" and the dot stays; in PAGE.HTM the four are ".HTM" and give way to ".txt". So "htm" alone,
// three characters long, matches neither and becomes htm.txt. The root folder adds one slash, not
// two.
const ProposalCase kProposals[] = {
    {"/web", "index.html", "/web/index.txt"},
    {"/", "PAGE.HTM", "/PAGE.txt"},
    {"/web", "a.Htm", "/web/a.txt"},
    {"/web", "b.HTML", "/web/b.txt"},
    {"/web", "x.htm.html", "/web/x.htm.txt"},
    {"/web", "y.html.htm", "/web/y.html.txt"},
    {"/web/日本", "日本語.htm", "/web/日本/日本語.txt"},
    {"/my pages", "p.html", "/my pages/p.txt"},
    // Only the last four characters count, dot or no dot.
    {"/web", "ahtml", "/web/atxt"},
    // A name that ends in neither keeps its whole self.
    {"/web", "notes", "/web/notes.txt"},
    {"/web", "a.htmx", "/web/a.htmx.txt"},
    {"/web", "htm", "/web/htm.txt"},
};

TEST(OutputNameProposal, TurnsThePageEndingIntoTxtInTheSameFolder) {
  for (const ProposalCase& c : kProposals) {
    EXPECT_EQ(ProposeOutputName(QString::fromUtf8(c.folder), QString::fromUtf8(c.file)).toStdString(),
              c.proposed)
        << c.folder << " " << c.file;
  }
}

TEST_F(MainWindowTest, FileListShowsThePagesOfTheFolderWhateverTheirCase) {
  // Six names belong in the list and four do not: another ending, an ending that merely begins
  // like a page's, a name without a dot, and a hidden file.
  for (const char* name : {"index.html", "PAGE.HTM", "a.Htm", "b.HTML", "x.htm.html", "日本語.htm",
                           "notes.txt", "page.htmx", "html", ".hidden.htm"}) {
    pages.Add(name, "a");
  }
  // A folder whose name ends like a page's must stay out of the file list too.
  fs::create_directory(pages / "folder.htm");
  MainWindow window(pages.path());
  auto* list = Find<FileList>(window.form, "File1");
  QStringList shown;
  for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
  // The order ignores case: PAGE.HTM stands between index.html and x.htm.html. Sorted by bytes,
  // the capital P (0x50) would come before the small a (0x61) and put it first.
  EXPECT_EQ(shown.join(QLatin1Char('|')).toStdString(), "a.Htm|b.HTML|index.html|PAGE.HTM|x.htm.html|日本語.htm");
  EXPECT_TRUE(list->selectedItems().isEmpty());
}

TEST_F(MainWindowTest, SelectingAPageProposesItsTextFileAndReplacesTypedText) {
  SORVELIN_SKIP_UNDER_WAYLAND("a headless compositor has no keyboard, and Qt fails on keys typed into a text box there");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "index.txt"}, {"PAGE.HTM", "PAGE.txt"},     {"a.Htm", "a.txt"},
      {"b.HTML", "b.txt"},         {"x.htm.html", "x.htm.txt"}, {"日本語.htm", "日本語.txt"},
  };
  // The pages exist before the window is built, so its list has them from the start. A page added
  // later shows up through the event loop and would have to be waited for.
  for (const auto& [page, text_file] : cases) pages.Add(page, "a");
  MainWindow window(pages.path());
  auto* text1 = Find<QLineEdit>(window.form, "Text1");
  for (const auto& [page, text_file] : cases) {
    // Typing first gives the text box content that the selection has to replace as a whole; a
    // leftover "typed" would break the comparison with the full path.
    QTest::keyClicks(text1, "typed");
    window.SelectFile(page);
    EXPECT_EQ(text1->text().toStdString(), (pages / text_file).string());
    EXPECT_EQ(window.form.SelectedFileName(), page);
    EXPECT_EQ(window.form.FileListDirectory(), pages.path().string());
  }
  // A second click on the page that is selected already proposes again.
  text1->setText(QStringLiteral("typed.txt"));
  // The loop above ended on this same page, so the selection does not change here. A proposal tied
  // to a change of selection alone would leave typed.txt in the box.
  window.SelectFile("日本語.htm");
  EXPECT_EQ(text1->text().toStdString(), (pages / "日本語.txt").string());
}

TEST_F(MainWindowTest, SelectingWithTheKeyboardProposesToo) {
  pages.Add("a.htm", "a");
  pages.Add("b.htm", "b");
  MainWindow window(pages.path());
  auto* list = Find<FileList>(window.form, "File1");
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(window.form.OutputName(), (pages / "a.txt").string()) << "the first Down selects the first page";
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_FALSE(list->SelectedName().isEmpty());
  // The expected text is worked out from whichever page the list reports as selected, so this ties
  // the proposal to the selection. The checks before and after it name a.txt outright.
  EXPECT_EQ(window.form.OutputName(),
            ProposeOutputName(ToQ(pages.path()), list->SelectedName()).toStdString());
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(window.form.OutputName(), (pages / "a.txt").string());
}

// The focused control shows it from the start, the folder list apart from
// its selection: its picture with the focus differs from the one without.
TEST_F(MainWindowTest, FocusShowsFromTheStartOnTheDriveAndFolderLists) {
  SORVELIN_SKIP_UNDER_WAYLAND("a headless compositor activates no window, so no control has the focus");
  MainWindow window(pages.path());
  auto* dirs = Find<DirectoryList>(window.form, "Dir1");
  ASSERT_EQ(QApplication::focusWidget(), window.control("Drive1"));
  QCoreApplication::processEvents();
  const QImage drive_focused = window.control("Drive1")->grab().toImage();
  QTest::keyClick(window.control("Drive1"), Qt::Key_Tab);
  // The focus change and its repaint are let through before the second picture is taken. Otherwise
  // the two pictures could be equal although the focus mark works.
  QCoreApplication::processEvents();
  EXPECT_NE(window.control("Drive1")->grab().toImage(), drive_focused) << "no focus mark on the drive list";

  // The folder list marks its current folder inside the selection: the
  // row's top edge takes the selection's text colour, which no unfocused row has.
  ASSERT_EQ(QApplication::focusWidget(), dirs);
  // visualItemRect answers in the viewport's coordinates, while grab below takes a rectangle in
  // the widget's own. Adding the viewport's position makes up the difference; without it the row's
  // top edge would be missed.
  const QRect row = dirs->visualItemRect(dirs->currentItem()).translated(dirs->viewport()->pos());
  const QRgb mark = dirs->palette().color(QPalette::HighlightedText).rgb();
  // Counts the pixels along the row's topmost line that have the selection's text colour. Letters
  // in that colour lie lower in the row, so they do not add to the count.
  const auto marked = [&] {
    QCoreApplication::processEvents();
    const QImage image = dirs->grab(row).toImage();
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, 0) == mark;
    return count;
  };
  // A quarter of the width is enough, so a dotted or dashed line passes as well as a solid one: a
  // row 200 pixels wide needs 50. Once Tab has taken the focus away, the count must be exactly 0.
  EXPECT_GE(marked(), row.width() / 4) << "no focus mark apart from the selection";
  QTest::keyClick(dirs, Qt::Key_Tab);
  EXPECT_EQ(marked(), 0);
}

// Pages and folders named in code page 932 bytes are listed, shown decoded,
// and converted by their bytes to a text file named with the page's bytes.
TEST_F(MainWindowTest, PagesAndFoldersWithCodePage932NamesAreListedAndConverted) {
  // These bytes are not valid UTF-8, since 0x8B cannot begin a character there. A path that went
  // through a UTF-8 decoder and back would no longer name this folder.
  const std::string folder = "\x8B\x8C\x83\x54\x83\x43\x83\x67";  // 旧サイト
  // The dot after \x4F ends the escape. A hexadecimal digit in that place, such as the letter a,
  // would be read as part of the number, so take care when changing the name.
  const std::string page = "\x8B\x8C\x96\xBC\x91\x4F.htm";          // 旧名前.htm
  fs::create_directory(pages / folder);
  pages.Add(folder + "/" + page, "<P>古い<B>ページ</B>");
  // A UTF-8 name inside a code page 932 folder: one path then mixes both encodings, and the list
  // must still show both names readable.
  pages.Add(folder + "/utf8名.htm", "x");
  ModalAnswers answers;
  MainWindow window(pages.path());
  auto* dirs = Find<DirectoryList>(window.form, "Dir1");
  auto* files = Find<FileList>(window.form, "File1");
  QTreeWidgetItem* current = dirs->currentItem();
  ASSERT_EQ(current->childCount(), 1);
  EXPECT_EQ(current->child(0)->text(0).toStdString(), "旧サイト");
  const QPoint old_site = dirs->visualItemRect(current->child(0)).center();
  QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, old_site);
  QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, old_site);
  EXPECT_EQ(dirs->Path().toStdString(), (pages / "旧サイト").string());
  // Path gives the decoded name for showing, FileListDirectory the bytes on disk. The pair of
  // checks on the output name below draws the same line: readable text in Text1, raw bytes from
  // OutputName.
  EXPECT_EQ(window.form.FileListDirectory(), (pages / folder).string());
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->item(0)->text().toStdString(), "utf8名.htm");
  EXPECT_EQ(files->item(1)->text().toStdString(), "旧名前.htm");

  window.SelectFile("旧名前.htm");
  EXPECT_EQ(Find<QLineEdit>(window.form, "Text1")->text().toStdString(), (pages / "旧サイト" / "旧名前.txt").string());
  EXPECT_EQ(window.form.OutputName(), (pages / folder / "\x8B\x8C\x96\xBC\x91\x4F.txt").string());
  window.Run();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, kCompleted);
  // The empty first line comes from the <P> at the start of the page, which breaks the line before
  // any text. The <B> tags leave no trace.
  EXPECT_EQ(ReadLines(pages / folder / "\x8B\x8C\x96\xBC\x91\x4F.txt"), (std::vector<std::string>{"", "古いページ"}));

  // The list follows the folder, whose name Qt's own paths cannot carry.
  pages.Add(folder + "/\x90\x56.htm", "x");  // 新.htm
  // The new page reaches the list through the event loop, so the test polls for up to five seconds
  // instead of checking at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return files->count() == 3; }, 5000)) << "a page added is not listed";

  // A name typed over the proposal is the user's, in the locale's encoding.
  Find<QLineEdit>(window.form, "Text1")->setText(ToQ(pages / "typed.txt"));
  EXPECT_EQ(window.form.OutputName(), (pages / "typed.txt").string());
}

// The program started in a folder named in code page 932 shows that folder.
TEST_F(MainWindowTest, StartsInAFolderWithACodePage932Name) {
  const fs::path folder = pages / "\x8B\x8C\x83\x54\x83\x43\x83\x67";  // 旧サイト
  fs::create_directory(folder);
  pages.Add(folder.filename().string() + "/a.htm", "a");
  // The current folder belongs to the whole process. It is put back at the end, or later tests
  // that start from it would stand in a folder of this test.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  {
    // The inner block destroys the form while its folder is still the current one; the process
    // goes back to the earlier folder only after that.
    Form1 form;
    EXPECT_EQ(form.FileListDirectory(), folder.string());
    EXPECT_EQ(Find<DirectoryList>(form, "Dir1")->Path().toStdString(), (pages / "旧サイト").string());
    EXPECT_EQ(Find<FileList>(form, "File1")->count(), 1);
  }
  fs::current_path(before);
}

TEST_F(MainWindowTest, DirectoryListOpensFoldersOnDoubleClickOrEnterOnly) {
  fs::create_directories(pages / "alpha");
  fs::create_directories(pages / "Beta");
  // The hidden folder must not be listed: the current folder has four entries on disk, of which
  // the tree shows the two folders alpha and Beta, in an order that ignores case.
  fs::create_directories(pages / ".hidden");
  pages.Add("top.htm", "a");
  pages.Add("alpha/inner.htm", "a");
  MainWindow window(pages.path());
  auto* dirs = Find<DirectoryList>(window.form, "Dir1");
  auto* files = Find<FileList>(window.form, "File1");
  auto* text1 = Find<QLineEdit>(window.form, "Text1");

  // The folders from the volume's root down to the current one, then its subfolders.
  QTreeWidgetItem* current = dirs->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text(0).toStdString(), pages.path().filename().string());
  ASSERT_EQ(current->childCount(), 2);
  EXPECT_EQ(current->child(0)->text(0), QLatin1String("alpha"));
  EXPECT_EQ(current->child(1)->text(0), QLatin1String("Beta"));
  int depth = 0;
  // Climbs from the current folder to the item without a parent, which must be the volume that
  // holds the pages and the tree's one top-level item.
  QTreeWidgetItem* top = current;
  while (top->parent() != nullptr) top = top->parent(), ++depth;
  EXPECT_EQ(top->text(0), ShownPath(DriveList::VolumeOf(pages.path().c_str())));
  EXPECT_EQ(dirs->topLevelItemCount(), 1);

  text1->setText(QStringLiteral("typed.txt"));
  QTreeWidgetItem* alpha = current->child(0);
  QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(alpha).center());
  EXPECT_EQ(dirs->Path(), ToQ(pages.path())) << "a click only marks a folder";

  QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(alpha).center());
  EXPECT_EQ(dirs->Path(), ToQ(pages / "alpha"));
  EXPECT_EQ(files->Folder(), ToQ(pages / "alpha"));
  ASSERT_EQ(files->count(), 1);
  EXPECT_EQ(files->item(0)->text(), QLatin1String("inner.htm"));
  EXPECT_EQ(text1->text(), QLatin1String("typed.txt")) << "a change of folder leaves the name alone";

  // Up to the parent with the keyboard.
  dirs->setFocus();
  // Up moves the mark from alpha to its parent but opens nothing, so Path still gives alpha.
  // Return then opens the marked folder, and both lists follow.
  QTest::keyClick(dirs, Qt::Key_Up);
  EXPECT_EQ(dirs->Path(), ToQ(pages / "alpha"));
  QTest::keyClick(dirs, Qt::Key_Return);
  EXPECT_EQ(dirs->Path(), ToQ(pages.path()));
  EXPECT_EQ(files->Folder(), ToQ(pages.path()));
  EXPECT_EQ(files->item(0)->text(), QLatin1String("top.htm"));
  EXPECT_TRUE(files->selectedItems().isEmpty());
}

struct ParentKeyCase {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

void PrintTo(const ParentKeyCase& c, std::ostream* out) { *out << c.what; }

class ParentFolderKey : public MainWindowTest, public ::testing::WithParamInterface<ParentKeyCase> {};

TEST_P(ParentFolderKey, OpensTheParentFolderUpToTheRoot) {
  fs::create_directories(pages / "alpha" / "beta");
  pages.Add("alpha/a.htm", "a");
  // Starts two levels down so that the key has a parent to open. From alpha/beta it must lead to
  // alpha, whose one page proves that the file list went along.
  MainWindow window(pages.path() / "alpha" / "beta");
  auto* dirs = Find<DirectoryList>(window.form, "Dir1");
  auto* files = Find<FileList>(window.form, "File1");
  dirs->setFocus();
  QTest::keyClick(dirs, GetParam().key, GetParam().modifiers);
  EXPECT_EQ(dirs->Path(), ToQ(pages / "alpha"));
  EXPECT_EQ(files->Folder(), ToQ(pages / "alpha"));
  ASSERT_EQ(files->count(), 1);
  EXPECT_EQ(files->item(0)->text(), QLatin1String("a.htm"));
  // At the root the key does nothing.
  dirs->SetPath(QDir::rootPath());
  // The root has no parent, so the same key must leave the path as it is.
  QTest::keyClick(dirs, GetParam().key, GetParam().modifiers);
  EXPECT_EQ(dirs->Path(), QDir::rootPath());
}

INSTANTIATE_TEST_SUITE_P(MainWindow, ParentFolderKey,
                         ::testing::Values(ParentKeyCase{"Backspace", Qt::Key_Backspace, Qt::NoModifier},
                                           ParentKeyCase{"AltUp", Qt::Key_Up, Qt::AltModifier}),
                         [](const ::testing::TestParamInfo<ParentKeyCase>& info) {
                           return std::string(info.param.what);
                         });

TEST_F(MainWindowTest, FileListFollowsItsFolderAndKeepsTheSelection) {
  pages.Add("b.htm", "b");
  pages.Add("c.htm", "c");
  ModalAnswers answers;
  MainWindow window(pages.path());
  auto* files = Find<FileList>(window.form, "File1");
  const auto shown = [&] {
    QStringList names;
    for (int row = 0; row < files->count(); ++row) names << files->item(row)->text();
    return names.join(QLatin1Char('|')).toStdString();
  };
  // Changes on disk arrive through the event loop. Polling up to five seconds lets the test go on
  // as soon as the list is right, and a slow machine still has time.
  const auto eventually_shows = [&](const std::string& names) {
    return QTest::qWaitFor([&] { return shown() == names; }, 5000);
  };
  window.SelectFile("c.htm");
  // Typed after the selection, which has just proposed c.txt. If the refresh below proposed again
  // for the page it keeps selected, the name would jump back to c.txt and show it.
  window.SetOutputName(pages / "typed.txt");

  pages.Add("a.htm", "a");
  ASSERT_TRUE(eventually_shows("a.htm|b.htm|c.htm")) << shown();
  EXPECT_EQ(window.form.SelectedFileName(), "c.htm") << "the selection stays with its page";
  EXPECT_EQ(window.form.OutputName(), (pages / "typed.txt").string()) << "no new proposal";

  // The text file that a run writes is no page and changes nothing.
  window.SelectFile("c.htm");
  window.Run();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, kCompleted);
  ASSERT_TRUE(fs::exists(pages / "c.txt"));
  // That nothing changes cannot be polled for, so the test gives a possible refresh 200
  // milliseconds to happen before it compares.
  QTest::qWait(200);
  EXPECT_EQ(shown(), "a.htm|b.htm|c.htm");
  EXPECT_EQ(window.form.SelectedFileName(), "c.htm");

  fs::remove(pages / "b.htm");
  ASSERT_TRUE(eventually_shows("a.htm|c.htm")) << shown();
  EXPECT_EQ(window.form.SelectedFileName(), "c.htm");
  // For the list a rename is one page gone and another added. The selection does not pass to
  // d.html, and the output name keeps the last proposal, c.txt.
  fs::rename(pages / "c.htm", pages / "d.html");
  ASSERT_TRUE(eventually_shows("a.htm|d.html")) << shown();
  EXPECT_EQ(window.form.SelectedFileName(), "") << "the selected page is gone";
  EXPECT_EQ(window.form.OutputName(), (pages / "c.txt").string());
}

TEST_F(MainWindowTest, DriveThatIsNotReadyGivesOneMessageAndLeavesTheFolder) {
  ModalAnswers answers;
  MainWindow window(pages.path());
  auto* drives = Find<DriveList>(window.form, "Drive1");
  auto* dirs = Find<DirectoryList>(window.form, "Dir1");
  auto* files = Find<FileList>(window.form, "File1");
  const QString gone = QStringLiteral("/zzzz-volume-that-is-gone");
  // Adds a volume whose path does not exist as the last entry, where the End key below finds it.
  drives->AddVolume(gone);
  drives->setFocus();

  QTest::keyClick(drives, Qt::Key_End);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, kDriveNotReady);
  EXPECT_EQ(answers.messages[0].title, kErrorTitle);
  EXPECT_EQ(answers.messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(answers.messages[0].buttons, QMessageBox::Ok);
  EXPECT_EQ(answers.messages[0].owner, "Form1");
  // The drive list stays on the volume that was picked, while the folder list, the file list and
  // the output name keep what they had.
  EXPECT_EQ(drives->Volume(), gone);
  EXPECT_EQ(dirs->Path(), ToQ(pages.path()));
  EXPECT_EQ(files->Folder(), ToQ(pages.path()));
  EXPECT_EQ(window.form.OutputName(), "C:");

  // A volume that is there points the lists at the folder last shown on
  // it: the pages' folder when they lie on the root volume.
  QTest::keyClick(drives, Qt::Key_Home);
  EXPECT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(drives->Volume(), QDir::rootPath());
  // When the pages lie on a volume of their own, no folder of the root volume has been shown yet,
  // so the root itself is expected there.
  const QString back = DriveList::VolumeOf(pages.path().c_str()) == "/" ? ToQ(pages.path()) : QDir::rootPath();
  EXPECT_EQ(dirs->Path(), back);
  EXPECT_EQ(files->Folder(), back);
  EXPECT_EQ(window.form.OutputName(), "C:");
}

// A volume's last folder, by a root and folders made under it.
struct DriveFolderCase {
  const char* what;
  std::vector<std::string> remembered;  // in order, relative to the root
  std::vector<std::string> removed;     // then removed
  std::string expected;                 // relative to the root; empty: the root
};

void PrintTo(const DriveFolderCase& c, std::ostream* out) { *out << c.what; }

class DriveFolderMemory : public ::testing::TestWithParam<DriveFolderCase> {};

// Remembers folders, then deletes some, then asks. Remembering a/b/c and removing a/b leaves a as
// the nearest folder; removing a leaves the root. With x and then a/b remembered, the later one
// counts.
TEST_P(DriveFolderMemory, GoesToTheLastFolderOrTheNearestOneLeft) {
  const DriveFolderCase& c = GetParam();
  PageFolder drive;
  fs::create_directories(drive / "a" / "b" / "c");
  fs::create_directories(drive / "x");
  const auto bytes = [](const fs::path& path) { return QByteArray(path.c_str()); };
  const QByteArray root = bytes(drive.path());
  DriveFolders folders;
  PageFolder other;
  // Uses a second temporary folder as another drive. It is remembered first and asked for last, so
  // that whatever is remembered for the first drive in between must not overwrite it.
  folders.Remember(bytes(other.path()), bytes(other.path()));  // another drive's folder stays apart
  for (const std::string& folder : c.remembered) folders.Remember(root, bytes(drive / folder));
  for (const std::string& folder : c.removed) fs::remove_all(drive / folder);
  // An empty string in the table means the root itself and is not joined to the path.
  const QByteArray expected = c.expected.empty() ? root : bytes(drive / c.expected);
  EXPECT_EQ(folders.FolderFor(root), expected);
  EXPECT_EQ(folders.FolderFor(bytes(other.path())), bytes(other.path()));
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, DriveFolderMemory,
    ::testing::Values(DriveFolderCase{"FirstTimeTheRoot", {}, {}, ""},
                      DriveFolderCase{"TheLastFolderShown", {"x", "a/b"}, {}, "a/b"},
                      DriveFolderCase{"TheNearestFolderLeft", {"a/b/c"}, {"a/b"}, "a"},
                      DriveFolderCase{"TheRootWhenAllAreGone", {"a/b/c"}, {"a"}, ""}),
    [](const ::testing::TestParamInfo<DriveFolderCase>& info) { return std::string(info.param.what); });

// Browse ----------------------------------------------------------------------

TEST_F(MainWindowTest, BrowseTakesTheChosenNameAndKeepsTheTextWhenCancelled) {
  ModalAnswers answers;
  MainWindow window(pages.path());
  const fs::path chosen = pages / "chosen.txt";
  // Each queued function answers one Browse: it acts on the dialog and returns the result that the
  // form gets to see. One is queued for two clicks, so the second click counts as cancelled.
  answers.dialog_answers.push_back([&](QFileDialog& dialog) {
    dialog.selectFile(ToQ(chosen));
    return static_cast<int>(QDialog::Accepted);
  });
  Click(window.control("Command2"));
  EXPECT_EQ(window.form.OutputName(), chosen.string());

  Click(window.control("Command2"));  // no answer queued: cancelled
  EXPECT_EQ(window.form.OutputName(), chosen.string());

  ASSERT_EQ(answers.dialogs.size(), 2u);
  EXPECT_EQ(answers.dialogs[0], answers.dialogs[1]) << "one dialog serves every Browse";
  QFileDialog* dialog = answers.dialogs[0];
  EXPECT_EQ(dialog->objectName(), QLatin1String("CommonDialog1"));
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters().join(QLatin1Char('|')).toStdString(), "Text file (*.txt)|All File (*)");
  EXPECT_TRUE(answers.messages.empty());
}

// Runs act on the real save dialog once it is open.
void OnTheOpenDialog(std::function<void(QFileDialog&)> act) {
  // Call this before the click that opens the dialog. The click does not return until the dialog
  // closes, and the zero timer fires inside the dialog's own event loop. So `act` must accept or
  // reject, or the test hangs, and it may capture the test's locals by reference.
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

// The first Browse opens where the output name points, with its name, and
// fits its columns to their Japanese headers and contents.
TEST_F(MainWindowTest, BrowseOpensAtTheOutputNamesFolderWithItsColumnsFitted) {
  fs::create_directories(pages / "site");
  pages.Add("site/page.htm", "x");
  MainWindow window(pages.path() / "site");
  window.SelectFile("page.htm");
  std::string folder, name;
  // Filled while the dialog is open and compared after it has closed.
  std::vector<std::pair<int, int>> columns;  // width, width that the contents need
  OnTheOpenDialog([&](QFileDialog& dialog) {
    folder = dialog.directory().absolutePath().toStdString();
    name = dialog.selectedFiles().value(0).toStdString();
    if (auto* view = dialog.findChild<QTreeView*>()) {
      QHeaderView* header = view->header();
      QCoreApplication::processEvents();
      const QAbstractItemModel* model = view->model();
      // Starts at 1 because column 0 holds the file names. For the others, the needed width is the
      // larger of the header's own hint and the widest text in the rows.
      for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        int needed = header->sectionSizeHint(column);
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
          const QString text = model->index(row, column, view->rootIndex()).data().toString();
          needed = std::max(needed, view->fontMetrics().horizontalAdvance(text));
        }
        columns.emplace_back(header->sectionSize(column), needed);
      }
    }
    dialog.reject();
  });
  Click(window.control("Command2"));
  EXPECT_EQ(folder, (pages / "site").string());
  EXPECT_EQ(name, (pages / "site" / "page.txt").string());
  // Guards the loop below, which would pass without checking anything if no tree view was found or
  // its other columns were hidden.
  ASSERT_FALSE(columns.empty());
  for (const auto& [width, needed] : columns) EXPECT_GE(width, needed) << "a column cut short";
}

TEST_F(MainWindowTest, BrowseKeepsTheChosenFilterAndFolderForTheNextUse) {
  fs::create_directories(pages / "texts");
  MainWindow window(pages.path());
  // Has no .txt ending, so the check after Browse also shows that the dialog hands the name back
  // as given, with nothing added.
  const fs::path chosen = pages / "texts" / "any.name";
  OnTheOpenDialog([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.selectedNameFilter().toStdString(), "Text file (*.txt)") << "the first use";
    dialog.selectNameFilter(QStringLiteral("All File (*)"));
    dialog.setDirectory(ToQ(pages / "texts"));
    dialog.selectFile(ToQ(chosen));
    // QFileDialog declares accept protected while QDialog has it public, hence the cast. The call
    // is virtual, so the file dialog's own accept still runs.
    static_cast<QDialog&>(dialog).accept();
  });
  Click(window.control("Command2"));
  EXPECT_EQ(window.form.OutputName(), chosen.string());

  std::string filter, folder;
  OnTheOpenDialog([&](QFileDialog& dialog) {
    filter = dialog.selectedNameFilter().toStdString();
    folder = dialog.directory().absolutePath().toStdString();
    dialog.reject();
  });
  Click(window.control("Command2"));
  EXPECT_EQ(filter, "All File (*)");
  EXPECT_EQ(folder, (pages / "texts").string());
  EXPECT_EQ(window.form.OutputName(), chosen.string());
}

TEST_F(MainWindowTest, SaveDialogSpeaksJapaneseAndAsksInJapaneseBeforeReplacing) {
  // translate returns its source text when no translation is loaded, so an unchanged "Look in:"
  // means that there is no Japanese to test.
  if (QCoreApplication::translate("QFileDialog", "Look in:") == QLatin1String("Look in:")) {
    GTEST_SKIP() << "Qt's Japanese translation (qt6-translations-l10n) is not installed";
  }
  pages.Add("old.txt", "x");
  MainWindow window(pages.path());
  std::string look_in, cancel, question;
  OnTheOpenDialog([&](QFileDialog& dialog) {
    dialog.setDirectory(ToQ(pages.path()));
    look_in = dialog.labelText(QFileDialog::LookIn).toStdString();
    cancel = dialog.labelText(QFileDialog::Reject).toStdString();
    // The question comes up inside accept; it is read and answered Yes.
    QTimer::singleShot(0, [&] {
      // This timer is set before accept is called, because accept does not return until the
      // question is answered. By the time it fires, the question box is the active modal window
      // instead of the file dialog.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr) << "no question before replacing";
      question = box->text().toStdString();
      box->button(QMessageBox::Yes)->click();
    });
    dialog.selectFile(ToQ(pages / "old.txt"));
    static_cast<QDialog&>(dialog).accept();
  });
  Click(window.control("Command2"));
  EXPECT_EQ(window.form.OutputName(), (pages / "old.txt").string());
  for (const std::string& text : {look_in, cancel, question}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    // In UTF-8 Japanese characters consist of bytes from 0x80 up, and English text has none. The
    // cast matters where char is signed: such bytes would be negative there and the comparison
    // would never hold.
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << "no Japanese in it";
  }
  EXPECT_EQ(look_in.find("Look in"), std::string::npos);
  EXPECT_EQ(cancel.find("Cancel"), std::string::npos);
  EXPECT_EQ(question.find("replace"), std::string::npos);
  EXPECT_NE(question.find("old.txt"), std::string::npos) << question;
}

TEST_F(MainWindowTest, BrowseWorksWithTheRealDialog) {
  MainWindow window(pages.path());
  const fs::path chosen = pages / "real.txt";
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(ToQ(chosen));
    static_cast<QDialog*>(dialog)->accept();
  });
  Click(window.control("Command2"));
  // The name must have replaced the "C:" that the form starts with.
  EXPECT_EQ(window.form.OutputName(), chosen.string());
}

// The dialog keeps each file's icon and type while the file stays as it was;
// a file rewritten with other contents is looked at again.
TEST_F(MainWindowTest, SaveDialogNamesFilesAsQtDoesAndLooksAgainAtAChangedFile) {
  MainWindow window(pages.path());
  auto* dialog = window.form.findChild<QFileDialog*>(QStringLiteral("CommonDialog1"));
  ASSERT_NE(dialog, nullptr);
  const QAbstractFileIconProvider& kept = *dialog->iconProvider();
  const QFileIconProvider qt;
  const auto expect_as_qt = [&](const fs::path& path) {
    // A new QFileInfo for each call, since Qt's class keeps what it has read about a file and
    // could otherwise report the state before the rewrite.
    const QFileInfo info(ToQ(path));
    for (int ask = 0; ask < 2; ++ask) {  // the second answer is the kept one
      EXPECT_EQ(kept.type(info).toStdString(), qt.type(info).toStdString()) << path;
      EXPECT_EQ(kept.icon(info).pixmap(16).toImage(), qt.icon(info).pixmap(16).toImage()) << path;
    }
    // Hands back the type's name, so that the caller can compare the answers for one path before
    // and after its contents change.
    return kept.type(info);
  };
  pages.AddBytes("a.txt", "text");
  pages.AddBytes("b.htm", "<P>page");
  pages.AddBytes("c", "plain words, no name to tell");
  fs::create_directory(pages / "d");
  for (const char* name : {"a.txt", "b.htm", "d"}) expect_as_qt(pages / name);
  // The file c has no ending, so its type can only come from its contents. That makes it the file
  // whose rewriting below has to change the answer.
  const QString as_text = expect_as_qt(pages / "c");

  // Replaces the text with the PNG signature and 24 zero bytes. The size changes along with the
  // contents, from 28 bytes to 8 + 24 = 32.
  pages.AddBytes("c", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0'));
  const QString as_picture = expect_as_qt(pages / "c");
  EXPECT_NE(as_picture.toStdString(), as_text.toStdString()) << "the changed file is looked at again";
}

// Whole runs ------------------------------------------------------------------

struct SettingsCase {
  const char* what;
  int unticked;  // the check box to untick, 0 for none
  std::string page;
  std::vector<std::string> lines;
};

const std::string kLongLine(50, 'x');

// The line that stands for <HR>: 45 full-width dashes, each of them three bytes in UTF-8, so the
// rule is 135 bytes long.
std::string Rule() {
  std::string rule;
  for (int i = 0; i < 45; ++i) rule += "－";
  return rule;
}

// The rows come in pairs with the same page, first with every box ticked and then with one
// unticked, so a difference in the lines is that box's doing. With wrapping on, 50 letters split
// into 45 and 5. A kept comment appears in capitals with its closing dashes, and a line break
// follows it.
const std::vector<SettingsCase> kSettings = {
    {"breaks", 0, "a<BR>b", {"a", "b"}},
    {"no breaks", 1, "a<BR>b", {"ab"}},
    {"rules", 0, "a<HR>b", {"a", Rule(), "b"}},
    {"no rules", 2, "a<HR>b", {"ab"}},
    {"comments deleted", 0, "a<!-- note -->b", {"ab"}},
    {"comments kept", 3, "a<!-- note -->b", {"aNOTE--", "b"}},
    {"entities", 0, "&lt;&amp;", {"<&"}},
    {"no entities", 4, "&lt;&amp;", {"&lt;&amp;"}},
    {"wrapping", 0, kLongLine, {std::string(45, 'x'), std::string(5, 'x')}},
    {"no wrapping", 5, kLongLine, {kLongLine}},
};

TEST_F(MainWindowTest, RunConvertsTheSelectedPageWithTheTickedSettings) {
  ModalAnswers answers;
  for (std::size_t i = 0; i < kSettings.size(); ++i) pages.Add("p" + std::to_string(i) + ".htm", kSettings[i].page);
  MainWindow window(pages.path());
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const SettingsCase& c = kSettings[i];
    SCOPED_TRACE(c.what);
    // Sets all five boxes for each case, which also ticks again the one that the case before had
    // unticked. With `unticked` at 0 no box matches and all stay on.
    for (int check = 1; check <= 5; ++check) window.SetChecked(check, check != c.unticked);
    window.SelectFile("p" + std::to_string(i) + ".htm");
    // The messages pile up over the runs of one window. Clearing them lets the count of one below
    // speak for this run alone.
    answers.messages.clear();
    window.Run();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, kCompleted);
    EXPECT_EQ(answers.messages[0].title, "作業完了");
    EXPECT_EQ(answers.messages[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(answers.messages[0].buttons, QMessageBox::Ok);
    EXPECT_FALSE(answers.messages[0].progress_visible) << "hidden before the completion message";
    EXPECT_EQ(answers.messages[0].owner, "Form1");
    EXPECT_EQ(ReadLines(pages / ("p" + std::to_string(i) + ".txt")), c.lines);
  }
}

struct RejectionCase {
  const char* what;
  // The cases share one window and a selection stays, so the case without one has to come first.
  // Its output name is empty as well, which shows that the missing page is reported before the
  // missing name.
  bool select;
  const char* output;
  std::string message;
};

TEST_F(MainWindowTest, RunWithMissingInputsIsRejectedWhileTheProgressWindowShows) {
  const RejectionCase cases[] = {
      {"nothing selected", false, "", kNoFileSelected},
      {"empty output name", true, "", kNoOutputName},
      {"initial output name", true, "C:", kBadOutputName},
      {"no .txt ending", true, "out.text", kBadOutputName},
  };
  pages.Add("page.htm", "a");
  ModalAnswers answers;
  MainWindow window(pages.path());
  // Starts with a text that the label does not have, so the later comparison with "" also proves
  // that the handler ran.
  std::string progress_text = "unset";
  answers.on_message = [&](QMessageBox&) {
    progress_text = Find<QLabel>(*window.form.ProgressWindow(), "Label2")->text().toStdString();
  };
  for (const RejectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.select) window.SelectFile("page.htm");
    // Set after the selection, since selecting a page would write its proposal over this text.
    Find<QLineEdit>(window.form, "Text1")->setText(QString::fromUtf8(c.output));
    answers.messages.clear();
    window.Run();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, c.message);
    EXPECT_EQ(answers.messages[0].title, kErrorTitle);
    EXPECT_EQ(answers.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.messages[0].progress_visible);
    EXPECT_EQ(answers.messages[0].owner, "Form5") << "over the progress window, which stays in view";
    EXPECT_EQ(progress_text, "");
    EXPECT_FALSE(window.form.ProgressWindow()->isVisible());
  }
}

// Breaks a run in one way; the page is page.htm, the output name is given.
struct BadInputCase {
  const char* what;
  std::string page_bytes;
  // Runs after the page is selected and the output name is set, right before the run, so the harm
  // is done behind the form's back.
  std::function<void(const PageFolder&)> spoil;
  std::string output;  // relative to the folder
  std::string message;
  // The file list drops a page that is gone, so that none is selected.
  bool page_leaves_list = false;
};

TEST_F(MainWindowTest, BadInputFailsWithTheMessageAndTheNextRunWorks) {
  const BadInputCase cases[] = {
      {"page gone", "a", [](const PageFolder& f) { fs::remove(f / "page.htm"); }, "out.txt", kNoFileSelected, true},
      {"page turned folder", "a",
       [](const PageFolder& f) {
         fs::remove(f / "page.htm");
         fs::create_directory(f / "page.htm");
       },
       "out.txt", kNoFileSelected, true},
      {"output folder missing", "a", [](const PageFolder&) {}, "missing/out.txt", kFailed},
      {"tag never closed", "a<B", [](const PageFolder&) {}, "out.txt", kFailed},
  };
  ModalAnswers answers;
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder and a window of its own for each case, as the spoiled page must not reach the next
    // one. The folder is declared first and so is destroyed after the window that shows it.
    PageFolder folder;
    folder.AddBytes("page.htm", c.page_bytes);
    folder.Add("good.htm", "fine");
    MainWindow window(folder.path());
    window.SelectFile("page.htm");
    window.SetOutputName(folder / c.output);
    c.spoil(folder);
    if (c.page_leaves_list) {
      // The list notices the missing page through the event loop. Starting the run earlier could
      // find the old name still selected, and which message comes up would depend on timing.
      ASSERT_TRUE(QTest::qWaitFor([&] { return window.form.SelectedFileName().empty(); }, 5000));
    }
    answers.messages.clear();
    window.Run();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, c.message);
    EXPECT_EQ(answers.messages[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(fs::exists(folder / "out.txt"));
    EXPECT_FALSE(window.form.ProgressWindow()->isVisible());

    // The same window goes on with a good page, which shows that the failed run left nothing
    // behind that stops the next one. Selecting it also replaces the bad output name by good.txt.
    window.SelectFile("good.htm");
    answers.messages.clear();
    window.Run();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, kCompleted);
    EXPECT_EQ(ReadLines(folder / "good.txt"), std::vector<std::string>{"fine"});
  }
}

TEST_F(MainWindowTest, ProgressWindowShowsTheWaitThenTheFirstLineOnTheFirstToken) {
  pages.Add("page.htm", "a<BR>b<BR>c");
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");
  std::vector<std::string> texts;
  std::vector<bool> visible;
  PumpProbe probe([&](int) {
    Form5* progress = window.form.ProgressWindow();
    // The first run creates the progress window, so an earlier pump has none to look at. Returning
    // true keeps the probe going.
    if (progress == nullptr) return true;
    texts.push_back(Find<QLabel>(*progress, "Label2")->text().toStdString());
    visible.push_back(progress->isVisible());
    return true;
  });
  window.Run();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "") << "the pump of ShowProgress";
  // Loading pumps events too, with the text still empty.
  const auto first_line = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); });
  ASSERT_NE(first_line, texts.end());
  EXPECT_EQ(*first_line, "( 0行目処理中)");
  EXPECT_EQ(texts.back(), "( 2行目処理中)");
  EXPECT_TRUE(visible[0]);
  Form5* progress = window.form.ProgressWindow();
  EXPECT_EQ(Find<QLabel>(*progress, "Label1")->text().toStdString(), "現在 作業中 しばらくお待ちください。");
  EXPECT_FALSE(Find<QLabel>(*progress, "Label3")->isVisible());
  EXPECT_EQ(answers.messages.size(), 1u);
}

// What a probe does once the run has pumped events this many times.
struct CancelCase {
  const char* what;
  std::string page;
  int at_pass;
  std::function<void(Form5&)> cancel;
};

TEST_F(MainWindowTest, CancelInARunStopsItWithoutWritingAndTheNextRunStartsClean) {
  // Command1 of the progress window is its Cancel button. Form1 has a Command1 too, which starts a
  // run, so the search has to begin at the right window.
  auto click_cancel = [](Form5& progress) { Click(Find<QWidget>(progress, "Command1")); };
  // Ways to cancel, each at a fixed number of event pumps. A second click must change nothing, and
  // the close box must refuse to close, hence the false expected from close(), yet still cancel
  // the run.
  const CancelCase cases[] = {
      {"long page", LongPage(), 50, click_cancel},
      {"long page, two clicks", LongPage(), 50,
       [&](Form5& progress) {
         click_cancel(progress);
         click_cancel(progress);
       }},
      {"long page, close box", LongPage(), 50, [](Form5& progress) { EXPECT_FALSE(progress.close()); }},
      // The open list reads past the end of the page until Cancel comes.
      {"list never closed", "<UL><LI>a", 100, click_cancel},
  };
  ModalAnswers answers;
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageFolder folder;
    folder.Add("page.htm", c.page);
    MainWindow window(folder.path());
    window.SelectFile("page.htm");
    answers.messages.clear();
    // Lets the run go on until the given pass, then cancels and returns false, as its work is
    // done.
    PumpProbe probe([&](int pass) {
      if (pass < c.at_pass) return true;
      c.cancel(*window.form.ProgressWindow());
      return false;
    });
    window.Run();
    EXPECT_EQ(probe.passes(), c.at_pass) << "the request is seen right after the pump";
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, kCancelled);
    EXPECT_EQ(answers.messages[0].title, "中止");
    EXPECT_EQ(answers.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.messages[0].progress_visible) << "hidden after the message";
    EXPECT_EQ(answers.messages[0].owner, "Form5");
    EXPECT_FALSE(window.form.ProgressWindow()->isVisible());
    EXPECT_FALSE(fs::exists(folder / "page.txt"));

    // Overwrites the page under its old name, which is still selected, so the next run can start
    // at once. It must complete: a cancel request left over from the first run would stop it.
    folder.Add("page.htm", "done");
    answers.messages.clear();
    window.Run();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, kCompleted);
  }
}

// A run of a few tokens ends within one frame of its first line: the
// progress window still shows the line that the run reached when the
// message comes up over it, and keeps it when hidden.
struct LastLineCase {
  const char* what;
  std::string page;
  std::string message;
  bool progress_visible;  // at the message
};

void PrintTo(const LastLineCase& c, std::ostream* out) { *out << c.what; }

class LastProgressLine : public MainWindowTest, public ::testing::WithParamInterface<LastLineCase> {};

TEST_P(LastProgressLine, IsShownBeforeTheMessage) {
  const LastLineCase& c = GetParam();
  // The same page through the engine alone gives the run's last progress text.
  sorvelin::test::RecordingProgress engine;
  // The expected text comes from a run of the engine without windows, not from a number written
  // here. The page goes in as code page 932 bytes, and the empty braces stand for default
  // settings.
  sorvelin::test::ConvertPageBytes(sorvelin::test::ToCp932(c.page), {}, engine);
  // A condition on the test data: if the first and last text were the same, a window stuck on its
  // first line would pass.
  ASSERT_NE(engine.last_text, engine.first_text) << "the page must reach past its first line";

  pages.Add("page.htm", c.page);
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");
  std::string at_message;
  // Reads the label while the message is up. The check after the run reads it again, so both
  // moments are covered.
  answers.on_message = [&](QMessageBox&) {
    at_message = Find<QLabel>(*window.form.ProgressWindow(), "Label2")->text().toStdString();
  };
  window.Run();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, c.message);
  EXPECT_EQ(answers.messages[0].progress_visible, c.progress_visible);
  EXPECT_EQ(at_message, engine.last_text);
  EXPECT_EQ(Find<QLabel>(*window.form.ProgressWindow(), "Label2")->text().toStdString(), engine.last_text);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, LastProgressLine,
    ::testing::Values(LastLineCase{"Completed", "a<BR>b<BR>c<BR>d", kCompleted, false},
                      LastLineCase{"Failed", "a<BR>b<BR>c<BR><UL><LI>d", kFailed, true}),
    [](const ::testing::TestParamInfo<LastLineCase>& info) { return std::string(info.param.what); });

TEST_F(MainWindowTest, ListThatNeverClosesFailsOnceTheReaderPassesTheEnd) {
  // Without a closing </UL> the list goes on asking for tokens after the page has ended. Nobody
  // presses Cancel here, so the run has to end by the reader's own error, and no text file may be
  // left.
  pages.Add("page.htm", "<UL><LI>a");
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");
  window.Run();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, kFailed);
  EXPECT_FALSE(fs::exists(pages / "page.txt"));
}

TEST_F(MainWindowTest, ControlsChangedDuringARunDecideWhatIsWritten) {
  // The comment stands at the very end, behind the long page, so it is converted after the tenth
  // pass has changed the setting. On a short page it could be done before that.
  pages.Add("page.htm", LongPage(5) + "<!-- late -->");
  ModalAnswers answers;
  MainWindow window(pages.path());
  window.SelectFile("page.htm");
  const fs::path renamed = pages / "renamed";  // no .txt: the name is not checked again
  PumpProbe probe([&](int pass) {
    if (pass < 10) return true;
    window.SetChecked(3, false);
    // The name was checked for its ending when the run began. Changed in mid-run, it is taken as
    // it stands when the file is written, and page.txt does not appear.
    window.SetOutputName(renamed);
    Click(window.control("Command1"));  // a second run is ignored
    return false;
  });
  window.Run();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, kCompleted);
  EXPECT_FALSE(fs::exists(pages / "page.txt"));
  const std::vector<std::string> lines = ReadLines(renamed);
  // The kept comment shows that unticking Check3 took effect in the running conversion; with the
  // box still ticked the line would be missing.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "LATE--"), lines.end());
}

// Exit ends the program in the middle of a run. The death test's child runs
// this test afresh, so the folder is handed down through the environment.
fs::path FolderSharedWithChild() {
  constexpr const char* kVariable = "SORVELIN_EXIT_TEST_FOLDER";
  // Unset in the parent, which makes up a name from its process number and exports it. The child
  // finds the variable set and uses the same folder; with its own process number it would run
  // elsewhere, and the parent's check for the text file would mean nothing.
  const char* given = std::getenv(kVariable);
  const fs::path folder = given != nullptr ? fs::path(given)
                                           : fs::temp_directory_path() /
                                                 ("sorvelin-exit-test-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::setenv(kVariable, folder.c_str(), 1);
  return folder;
}

// Differs from the 0 that the test expects, so a message in the child fails the test instead of
// passing for a normal exit.
constexpr int kMessageShown = 3;  // the child's exit status when a message came up

struct ExitCase {
  const char* what;
  std::function<void(Form1&)> end;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.what; }

class ExitDuringRun : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitDuringRun, EndsAtOnceWithoutMessageOrFile) {
  const fs::path folder = FolderSharedWithChild();
  const std::string name = std::string("page_") + GetParam().what;
  // The stream is a temporary and closes at the end of the statement, so the page is complete on
  // disk before a window lists it.
  std::ofstream(folder / (name + ".htm"), std::ios::binary) << LongPage();
  fs::remove(folder / (name + ".txt"));
  // The block runs in a child process and has to end it with status 0. If the run came back
  // instead, the child would reach the end of the block alive, which GoogleTest counts as a
  // failure.
  EXPECT_EXIT(
      {
        ModalAnswers answers;
        answers.on_message = [](QMessageBox& box) {
          std::fprintf(stderr, "message shown: %s\n", box.text().toUtf8().constData());
          // Leaves at once, without destructors or exit handlers, so the status is the one given
          // here whatever state the run is in.
          std::_Exit(kMessageShown);
        };
        MainWindow window(folder);
        window.SelectFile(name + ".htm");
        PumpProbe probe([&](int pass) {
          // Compares for equality so that the action is started once, on pass 20, well inside the
          // long page.
          if (pass == 20) GetParam().end(window.form);
          return true;
        });
        window.Run();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(folder / (name + ".txt")));
  fs::remove(folder / (name + ".htm"));
  std::error_code still_in_use;
  // Removes the folder only if it is empty. The overload with an error code reports other contents
  // through its argument instead of throwing, and the test does not mind them.
  fs::remove(folder, still_in_use);
}

// These names also become part of the file names, as in page_exit_button.htm, so the two cases do
// not touch each other's files in the folder they share.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, ExitDuringRun,
    ::testing::Values(ExitCase{"exit_button", [](Form1& form) { Click(Find<QWidget>(form, "Command4")); }},
                      ExitCase{"close_box", [](Form1& form) { form.close(); }}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace sorvelin::windows::test
