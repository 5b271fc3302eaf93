// The default-settings dialog offscreen: the edition's type, the paper sizes, the range box's
// keys, and what OK and Cancel store in both modes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <filesystem>

#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "files.h"
#include "gui.h"
#include "settings.h"
#include "ui/dialogtemplate.h"
#include "ui/messagebox.h"

namespace {

using vc::ui::GetDlgItem;
using vc::ui::GetDlgItemAs;
using enum vc::CDefaultSettingsDlg::Control;

// Fixture that gives each test a Settings.ini under Path, the JPEG edition, an empty job edit
// buffer, and the job defaults loaded from that settings file.
class SettingsDlgTest : public vctest::ScratchTest {
protected:
    // The path and edition are set before the defaults are loaded, and jobEdit is cleared so the
    // items-mode test starts from an empty buffer apart from what it sets itself.
    void SetUp() override {
        vc::theApp.settingsPath = Path("Settings.ini");
        vc::theApp.editionCode = vc::kEditionJpeg;
        vc::theApp.jobEdit = {};
        defaults =
            vc::LoadJobDefaults(vc::Settings(vc::theApp.settingsPath), vc::kEditionJpeg, vc::JobLoader::FileList);
    }
    // Collects the combo's texts in index order, so comparing with a QStringList checks both the
    // entries and their order.
    QStringList Items(QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items;
    }
    // setCurrentIndex alone does not emit activated, which Qt raises only for user choices, so it
    // is emitted by hand to run the dialog's handler as a click would; findText gives -1 for a
    // missing text, which clears the selection.
    void Choose(QComboBox* combo, const QString& text) {
        combo->setCurrentIndex(combo->findText(text));
        emit combo->activated(combo->currentIndex());
    }
    // Loaded in SetUp and passed to SetEditTarget, either directly or as a copy the test changes.
    vc::JobSettings defaults;
};

// Mode 0 edits the defaults in the settings file; compression is set to 4 although every
// compression control is hidden in this edition, so OK must store it back untouched.
TEST_F(SettingsDlgTest, JpegEditionOffersJpgWithTwoColoursAndTheQuality) {
    vc::CDefaultSettingsDlg dlg;
    defaults.compression = 4;
    dlg.SetEditTarget(defaults, "默认设置", 0);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.windowTitle(), "默认设置");
    EXPECT_EQ(Items(GetDlgItemAs<QComboBox>(&dlg, kTypeCombo)), QStringList{"JPG"});
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, kTypeCombo)->currentText(), "JPG");
    EXPECT_EQ(Items(GetDlgItemAs<QComboBox>(&dlg, kColourCombo)), (QStringList{"高彩 (24位)", "256灰度 (8位)"}));
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, kColourCombo)->currentIndex(), 0);
    // Every TIFF-only control stays hidden when JPG is the only type; streaming the id names the
    // failing control.
    for (int id : {kNoCompressionRadio, kLzwRadio, kJpegCompressionRadio, kPackbitsRadio, kCcittG4Radio, kCcittG3Radio,
                   kRleRadio, kZipRadio, kCompressionLabel, kTiffQualitySlider, kTiffQualityValue, kMultipageCheck})
        EXPECT_TRUE(GetDlgItem(&dlg, id)->isHidden()) << id;
    for (int id : {kQualityLabel, kJpegQualitySlider, kJpegQualityValue})
        EXPECT_FALSE(GetDlgItem(&dlg, id)->isHidden()) << id;
    // The quality label shows the default of an unwritten settings file, the same 75 that OK later
    // stores as jpg_pos.
    EXPECT_EQ(GetDlgItemAs<QLabel>(&dlg, kJpegQualityValue)->text(), "75%");
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(&dlg, kPatternEdit)->text(), "$F####");
    EXPECT_FALSE(GetDlgItem(&dlg, kPatternEdit)->isEnabled());  // renaming off
    EXPECT_FALSE(GetDlgItem(&dlg, kRangeEdit)->isEnabled());    // all pages
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, kXDpiCombo)->currentText(), "120");
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, kPaperSizeCombo)->currentText(), "A4");

    // The stored compression comes back unchanged on OK.
    dlg.OnOK();
    // OK writes to settingsPath; a fresh Settings reads the file back.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    vc::Settings settings(vc::theApp.settingsPath);
    EXPECT_EQ(settings.GetInt("compression"), 4);
    EXPECT_EQ(settings.GetText("scolor"), "高彩 (24位)");
    EXPECT_EQ(settings.GetText("xdpi"), "120");
    EXPECT_EQ(settings.GetInt("type"), 0);
    EXPECT_EQ(settings.GetInt("jpg_pos"), 75);
    // The "absent" fallback tells a missing key from a stored one: this edition never writes
    // multpage.
    EXPECT_EQ(settings.File().GetString(vc::kSettingsSection, "multpage", "absent"), "absent");  // TIF only
}

// The paper-size combo and the two size boxes: custom size must be checked before a size can be
// picked, and only the custom entry makes width and height editable.
TEST_F(SettingsDlgTest, PaperSizesFillTheBoxes) {
    vc::CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(defaults, "默认设置", 0);
    dlg.OnInitDialog();
    auto* width = GetDlgItemAs<QLineEdit>(&dlg, kWidthEdit);
    auto* height = GetDlgItemAs<QLineEdit>(&dlg, kHeightEdit);
    auto* sizes = GetDlgItemAs<QComboBox>(&dlg, kPaperSizeCombo);
    // The default A4 fills the boxes with 594x842.
    EXPECT_EQ(width->text() + "x" + height->text(), "594x842");
    EXPECT_FALSE(sizes->isEnabled());  // custom size off
    EXPECT_FALSE(width->isEnabled());
    QTest::mouseClick(GetDlgItem(&dlg, kCustomSizeCheck), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sizes->isEnabled());
    EXPECT_FALSE(width->isEnabled());
    // A named size overwrites both boxes and keeps them read-only.
    Choose(sizes, "Letter");
    EXPECT_EQ(width->text() + "x" + height->text(), "612x792");
    EXPECT_FALSE(width->isEnabled());
    // Choosing the custom entry enables the boxes but keeps the last size, 612x792, as their
    // starting text.
    Choose(sizes, "自定义");
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(height->isEnabled());
    EXPECT_EQ(width->text() + "x" + height->text(), "612x792");
    Choose(sizes, "A5");
    EXPECT_EQ(width->text() + "x" + height->text(), "420x595");
}

// The range box's key filter: digits, commas and minus pass, including their keypad keys; letters,
// space and a shifted 9 do not.
TEST_F(SettingsDlgTest, RangeBoxTakesDigitsCommasAndMinusOnly) {
    vc::CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(defaults, "默认设置", 0);
    dlg.OnInitDialog();
    QTest::mouseClick(GetDlgItem(&dlg, kRangeRadio), Qt::LeftButton, {}, QPoint(5, 5));
    auto* range = GetDlgItemAs<QLineEdit>(&dlg, kRangeEdit);
    ASSERT_TRUE(range->isEnabled());
    range->setFocus();
    QTest::keyClicks(range, "1,3,5-7");
    QTest::keyClicks(range, "ab x");
    // The expected text 1,3,5-74- shows the shifted 9 refused while keypad 4 and keypad minus were
    // taken.
    QTest::keyClick(range, Qt::Key_9, Qt::ShiftModifier);
    QTest::keyClick(range, Qt::Key_4, Qt::KeypadModifier);
    QTest::keyClick(range, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(range->text(), "1,3,5-74-");
    // The final text shows both backspaces deleting from the end, so neither Tab nor Left added
    // text or moved the cursor.
    QTest::keyClick(range, Qt::Key_Backspace);
    QTest::keyClick(range, Qt::Key_Tab);
    QTest::keyClick(range, Qt::Key_Left);
    QTest::keyClick(range, Qt::Key_Backspace);
    EXPECT_EQ(range->text(), "1,3,5-7");
}

// OK checks the range first and then the name pattern, showing one message box per refusal without
// accepting; Cancel and refusals leave the settings file unwritten.
TEST_F(SettingsDlgTest, OkChecksBothTextsBeforeStoringAndCancelStoresNothing) {
    {
        vc::CDefaultSettingsDlg dlg;
        dlg.SetEditTarget(defaults, "默认设置", 0);
        dlg.OnInitDialog();
        QTest::mouseClick(GetDlgItem(&dlg, kRangeRadio), Qt::LeftButton, {}, QPoint(5, 5));
        GetDlgItemAs<QLineEdit>(&dlg, kPasswordEdit)->setText("secret pw");
        // The script answers the next message box with Ok and records each box shown.
        vc::ui::MessageBoxScript script({QMessageBox::Ok});
        dlg.OnOK();
        ASSERT_EQ(script.Shown().size(), 1u);
        // Choosing a range but leaving its text empty is refused with the first message.
        EXPECT_EQ(script.Shown()[0].text, "页面范围不能为空，请检查一下。");
        EXPECT_EQ(script.Shown()[0].title, "Vellumcast");
        EXPECT_NE(dlg.result(), QDialog::Accepted);

        // A range, but renaming on with an empty pattern: refused, and the range is not stored.
        GetDlgItemAs<QLineEdit>(&dlg, kRangeEdit)->setText("2-3");
        QTest::mouseClick(GetDlgItem(&dlg, kRenameCheck), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(GetDlgItem(&dlg, kPatternEdit)->isEnabled());
        GetDlgItemAs<QLineEdit>(&dlg, kPatternEdit)->clear();
        // A second answer is queued for the second refusal.
        script.Add(QMessageBox::Ok);
        dlg.OnOK();
        ASSERT_EQ(script.Shown().size(), 2u);
        EXPECT_EQ(script.Shown()[1].text, "名称模式不能为空，请检查一下。");
        // The scope destroys the dialog after reject, before the file check below.
        dlg.reject();
    }
    // Neither refused OK nor the reject created the settings file.
    EXPECT_FALSE(std::filesystem::exists(vc::theApp.settingsPath));

    vc::CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(defaults, "默认设置", 0);
    dlg.OnInitDialog();
    QTest::mouseClick(GetDlgItem(&dlg, kRangeRadio), Qt::LeftButton, {}, QPoint(5, 5));
    GetDlgItemAs<QLineEdit>(&dlg, kRangeEdit)->setText("2-3");
    GetDlgItemAs<QLineEdit>(&dlg, kPasswordEdit)->setText("secret pw");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    vc::Settings settings(vc::theApp.settingsPath);
    EXPECT_EQ(settings.GetText("pagecustom"), "2-3");
    EXPECT_EQ(settings.GetInt("selPages"), vc::PAGESEL_CUSTOM);
    EXPECT_EQ(settings.GetPassword(), "secret pw");
    // The raw stored password starts with VC1: while GetPassword gives back the typed text, so the
    // file does not hold it as typed.
    EXPECT_EQ(settings.File().GetString(vc::kSettingsSection, "password", "", 4096).rfind("VC1:", 0), 0u);
}

// Mode 1 edits one job row: OK writes into theApp.jobEdit and never to the settings file.
TEST_F(SettingsDlgTest, ItemsModeWritesTheEditBuffer) {
    vc::JobSettings row = defaults;
    row.path = "/docs/a.pdf";
    row.type = 2;  // the run wrote the effective type: beyond the one-entry list
    row.jpg_pos = 150;
    row.counter = 7;
    vc::theApp.jobEdit.cmyk = 1;  // a field the dialog does not store keeps its value
    vc::CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(row, "设置 - /docs/a.pdf", 1);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.windowTitle(), "设置 - /docs/a.pdf");
    // A type beyond the one-entry list leaves the combo without a selection, and OK stores that -1
    // as the type.
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, kTypeCombo)->currentIndex(), -1);
    // The label shows the row's 150 as is, but OK stores 100, so the stored quality is capped at
    // 100.
    EXPECT_EQ(GetDlgItemAs<QLabel>(&dlg, kJpegQualityValue)->text(), "150%");
    Choose(GetDlgItemAs<QComboBox>(&dlg, kYDpiCombo), "300");
    // Trailing letters are dropped: 12ab is stored as a width of 12.
    GetDlgItemAs<QLineEdit>(&dlg, kWidthEdit)->setText("12ab");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const vc::JobSettings& edit = vc::theApp.jobEdit;
    EXPECT_EQ(edit.type, -1);
    EXPECT_EQ(edit.jpg_pos, 100);
    EXPECT_EQ(edit.ydpi, 300);
    // The X resolution keeps the default 120 while only Y was changed to 300; counter comes over
    // from the row unchanged.
    EXPECT_EQ(edit.xdpi, 120);
    EXPECT_EQ(edit.width, 12);
    EXPECT_EQ(edit.counter, 7);
    EXPECT_EQ(edit.scolor, "高彩 (24位)");
    EXPECT_EQ(edit.cmyk, 1);
    EXPECT_FALSE(std::filesystem::exists(vc::theApp.settingsPath));
}

}  // namespace
