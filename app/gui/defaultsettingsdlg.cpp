/*
 * Edits one set of conversion settings in a dialog built from a fixed template. SetEditTarget
 * hands it a record and a mode, DoModal fills the controls and runs the dialog, and OK writes
 * every value either to the settings file (mode 0) or into the shared theApp.jobEdit record. The
 * choices live in c_, pageChoice_ and customSize_, and UpdateData copies them between the controls
 * and those members. Each handler reads the controls, lets a rule function rewrite c_, pushes c_
 * back where needed, and ShowStates then shows or enables the controls. opening_ tells the rules
 * that the first fill is still under way.
 */
#include "defaultsettingsdlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <cstdlib>

#include "converterapp.h"
#include "fsutil.h"
#include "jobengine.h"
#include "ui/dialogtemplate.h"
#include "ui/messagebox.h"
#include "ui/updown.h"

namespace vc {
namespace {

using ui::DlgKind;
using enum CDefaultSettingsDlg::Control;

// Style sets shared by many template rows: tab stop, auto radio, tabbed check box, drop-down list,
// and a bordered edit that scrolls sideways.
constexpr uint32_t kTab = ui::WS_TABSTOP;
constexpr uint32_t kRadio = ui::BS_AUTORADIOBUTTON;
constexpr uint32_t kCheck = ui::BS_AUTOCHECKBOX | ui::WS_TABSTOP;
constexpr uint32_t kList = ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP;
constexpr uint32_t kEdit = ui::ES_AUTOHSCROLL | ui::WS_BORDER | ui::WS_TABSTOP;

// The type list as newline-separated entries; the stored type is an index into it, and
// OnInitDialog replaces it with one entry for the single-type editions.
const char kTypeTags[] =
    "BMP\nGIF\nJPG\nPNG\nICO\nTIF\nTGA\nPCX\nWBMP\nWMF\nJP2\nJPC\nPGX\nPNM\nRAS\nJBG\nMNG\nSKA\nDCX\nEMF\nPSD\nFITS\n"
    "XPM\nXBM\nVIFF\nPCL\nPS\nEPS\nPS2\nEPS2\nPS3\nEPS3\nPDB\nART\nJNG\nPALM\nSGI\nVICA\nSUN\nPTIF\nPPM\nPGM\nPBM\n"
    "PAM\nPICT\nPCD\nEPSF\nMAT\nFAX\nDPX\nDIB\nAVS";
// Resolutions offered in both DPI lists; a stored value is matched by prefix, so a stored 30 would
// select 300.
const char kDpis[] = "72\n96\n100\n120\n150\n200\n300\n500\n600";

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    {kOkButton, DlgKind::PushButton, "确定", {320, 260, 50, 14}, ui::BS_DEFPUSHBUTTON | kTab},
    {kCancelButton, DlgKind::PushButton, "取消", {376, 260, 50, 14}, kTab},
    {kAllPagesRadio, DlgKind::RadioButton, "所有页", {15, 59, 45, 10}, kRadio | ui::WS_GROUP | kTab},
    {kEvenPagesRadio, DlgKind::RadioButton, "偶数页", {70, 59, 53, 10}, kRadio},
    {kOddPagesRadio, DlgKind::RadioButton, "奇数页", {135, 59, 51, 10}, kRadio},
    {kFirstPageRadio, DlgKind::RadioButton, "第一页", {15, 69, 48, 10}, kRadio},
    {kLastPageRadio, DlgKind::RadioButton, "最后一页", {70, 69, 60, 10}, kRadio},
    {kRangeRadio, DlgKind::RadioButton, "范围 (1,3,5-7,-5,9-)", {15, 79, 99, 10}, kRadio},
    {kNoCompressionRadio, DlgKind::RadioButton, "无", {255, 45, 33, 10}, kRadio | ui::WS_GROUP | kTab},
    {kLzwRadio, DlgKind::RadioButton, "LZW", {300, 45, 30, 10}, kRadio},
    {kJpegCompressionRadio, DlgKind::RadioButton, "JPEG", {255, 65, 32, 10}, kRadio},
    {kPackbitsRadio, DlgKind::RadioButton, "Packbits", {355, 45, 42, 10}, kRadio},
    {kCcittG4Radio, DlgKind::RadioButton, "CCITT G4", {355, 55, 47, 10}, kRadio},
    {kCcittG3Radio, DlgKind::RadioButton, "CCITT G3", {300, 55, 47, 10}, kRadio},
    {kRleRadio, DlgKind::RadioButton, "RLE", {255, 55, 28, 10}, kRadio},
    {kZipRadio, DlgKind::RadioButton, "Zip", {355, 45, 25, 10}, kRadio},
    {-1, DlgKind::GroupBox, "", {5, 150, 420, 105}, ui::WS_GROUP},
    {kRenameCheck, DlgKind::CheckBox, "重命名", {10, 150, 42, 10}, kCheck},
    {-1, DlgKind::Static, "密码", {15, 21, 32, 8}},
    {kPasswordEdit, DlgKind::Edit, "", {70, 20, 130, 12}, kEdit | ui::ES_PASSWORD},
    {kRangeEdit, DlgKind::Edit, "", {15, 90, 185, 12}, kEdit},
    {-1, DlgKind::GroupBox, "PDF", {5, 5, 205, 35}},
    {-1, DlgKind::Static, "名称模式", {15, 167, 45, 8}},
    {kPatternEdit, DlgKind::Edit, "", {70, 166, 130, 12}, kEdit},
    {-1, DlgKind::Static, "# = 一个数字, 号码", {70, 180, 72, 8}},
    {-1, DlgKind::Static, "起始计数器", {15, 202, 53, 8}},
    {kCounterEdit, DlgKind::Edit, "", {70, 201, 60, 12}, kEdit | ui::ES_NUMBER},
    {kCounterSpin, DlgKind::Spin, "", {125, 195, 11, 14},
     ui::UDS_AUTOBUDDY | ui::UDS_SETBUDDYINT | ui::UDS_NOTHOUSANDS | ui::UDS_ARROWKEYS | ui::UDS_ALIGNRIGHT},
    {-1, DlgKind::Static, "示例：", {15, 225, 34, 8}},
    {-1, DlgKind::Static, "示例000", {145, 238, 40, 8}},
    {-1, DlgKind::Static, "$F = 文件名", {70, 190, 48, 8}},
    {-1, DlgKind::Static, "占位符", {71, 225, 38, 8}},
    {-1, DlgKind::Static, "$F###", {71, 238, 25, 8}},
    {-1, DlgKind::Static, "结果", {145, 225, 21, 8}},
    {-1, DlgKind::Static, "", {15, 220, 185, 1}, ui::SS_BLACKFRAME},
    {-1, DlgKind::Static, "$F = 文件名 (不带扩展名)", {220, 170, 113, 8}},
    {-1, DlgKind::Static, "$N = 文件名 (含扩展名)", {220, 180, 103, 8}},
    {-1, DlgKind::Static, "$U = 当前的系统日期", {220, 201, 85, 8}},
    {-1, DlgKind::Static, "$I = 修改日期", {345, 201, 61, 8}},
    {-1, DlgKind::Static, "$O = 文件扩展名", {220, 190, 64, 8}},
    {-1, DlgKind::Static, "$S = 文件大小", {345, 170, 44, 8}},
    {-1, DlgKind::Static, "$A = 访问日期", {345, 220, 66, 8}},
    {-1, DlgKind::Static, "$C = 创建日期", {345, 210, 62, 8}},
    {-1, DlgKind::Static, "$T = 文件类型", {345, 190, 47, 8}},
    {-1, DlgKind::Static, "$K = 文件大小 (KB)", {345, 180, 59, 8}},
    {-1, DlgKind::Static, "$D = 日", {220, 230, 32, 8}},
    {-1, DlgKind::Static, "$M = 月", {220, 220, 40, 8}},
    {-1, DlgKind::Static, "$Y = 年", {220, 210, 33, 8}},
    {-1, DlgKind::GroupBox, "模式", {210, 161, 210, 85}},
    {-1, DlgKind::Static, "类型", {230, 22, 28, 8}},
    {kTypeCombo, DlgKind::ComboBox, kTypeTags, {256, 20, 44, 105}, kList},
    {kColourLabel, DlgKind::Static, "颜色", {305, 22, 25, 8}},
    {kColourCombo, DlgKind::ComboBox, "", {330, 20, 85, 104}, kList},
    {kTiffQualitySlider, DlgKind::Slider, "", {290, 64, 100, 12}, ui::TBS_NOTICKS | ui::WS_DISABLED | kTab},
    {kMultipageCheck, DlgKind::CheckBox, "多页", {230, 80, 58, 10}, kCheck},
    {-1, DlgKind::GroupBox, "图像类型", {220, 5, 205, 90}},
    {kTiffQualityValue, DlgKind::Static, "75%", {395, 65, 20, 8}, ui::WS_DISABLED},
    {kJpegQualitySlider, DlgKind::Slider, "", {255, 45, 135, 17}, ui::TBS_NOTICKS | kTab},
    {kJpegQualityValue, DlgKind::Static, "75%", {395, 48, 20, 8}},
    {kCompressionLabel, DlgKind::Static, "压缩", {234, 35, 16, 8}},
    {kQualityLabel, DlgKind::Static, "质量", {235, 35, 20, 8}},
    {-1, DlgKind::GroupBox, "", {220, 100, 145, 45}},
    {kCustomSizeCheck, DlgKind::CheckBox, "自定义图像大小 (10-5000像素)", {225, 100, 125, 10}, kCheck},
    {-1, DlgKind::Static, "X-DPI", {15, 127, 19, 8}},
    {kXDpiCombo, DlgKind::ComboBox, kDpis, {41, 125, 60, 125}, kList},
    {-1, DlgKind::Static, "Y-DPI", {115, 127, 19, 8}},
    {kYDpiCombo, DlgKind::ComboBox, kDpis, {141, 125, 60, 115}, kList},
    {kWidthEdit, DlgKind::Edit, "", {325, 111, 30, 12}, kEdit | ui::ES_NUMBER | ui::ES_RIGHT},
    {kHeightEdit, DlgKind::Edit, "", {325, 126, 30, 12}, kEdit | ui::ES_NUMBER | ui::ES_RIGHT},
    {-1, DlgKind::Static, "宽度", {300, 113, 22, 8}},
    {kRotationCombo, DlgKind::ComboBox, "0\n90\n180\n270", {380, 120, 40, 100}, kList},
    {-1, DlgKind::GroupBox, "图像分辨率", {5, 115, 205, 30}},
    {-1, DlgKind::Static, "高度", {300, 128, 22, 8}},
    {-1, DlgKind::GroupBox, "旋转", {370, 100, 55, 45}},
    {kPaperSizeCombo, DlgKind::ComboBox, "A0\nA1\nA2\nA3\nA4\nA5\nA6\nB5\nLetter\nLegal\nLedger\nP11x17\n自定义", {250, 120, 40, 30}, kList},
    {-1, DlgKind::Static, "大小", {230, 122, 20, 8}},
    {-1, DlgKind::GroupBox, "页面范围", {5, 45, 205, 65}},
    {kCmykCheck, DlgKind::CheckBox, "CMYK输出", {300, 80, 65, 10}, kCheck | ui::NOT_VISIBLE},
};
// clang-format on
const ui::DlgTemplate kTemplate{183, "默认设置", 432, 279, kItems};

// Page choice radios by selPages, and compression radios by compression index.
constexpr int kPageRadios[] = {kAllPagesRadio,  kEvenPagesRadio, kOddPagesRadio,
                               kFirstPageRadio, kLastPageRadio,  kRangeRadio};
// Indexed by the record's compression number, so the order here must match it; each radio's
// handler passes its position in this array.
constexpr int kCompressionRadios[] = {kNoCompressionRadio, kLzwRadio,     kJpegCompressionRadio,
                                      kPackbitsRadio,      kCcittG4Radio, kCcittG3Radio,
                                      kRleRadio,           kZipRadio};
// The longest caption SetEditTarget keeps, in characters.
constexpr size_t kCaptionChars = 511;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// CB_FINDSTRING and CB_SETCURSEL: the first entry that begins with the text, without regard to
// case; none leaves the list without a selection.
void SelectByPrefix(QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // No match leaves the list empty-handed, and OK's list stores then skip that value.
    combo->setCurrentIndex(-1);
}

// The range box's keys.
RangeKey RangeKeyOf(const QKeyEvent* key) {
    // Keypad digits and minus are reported apart from the main keys so RangeKeyPasses can judge
    // them separately.
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    switch (key->key()) {
        case Qt::Key_Backspace: return RangeKey::Backspace;
        case Qt::Key_Delete: return RangeKey::Delete;
        case Qt::Key_Comma: return RangeKey::Comma;
        case Qt::Key_Minus: return keypad ? RangeKey::KeypadMinus : RangeKey::Minus;
        default: break;
    }
    // Every key not named above maps to Other.
    if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) return keypad ? RangeKey::KeypadDigit : RangeKey::Digit;
    return RangeKey::Other;
}

}  // namespace

// Builds and wires the controls once; their values are filled only when DoModal runs.
CDefaultSettingsDlg::CDefaultSettingsDlg(QWidget* parent) : QDialog(parent) {
    ui::BuildDialog(this, kTemplate);
    setWindowTitle(QString::fromUtf8(kTemplate.caption));
    setAutoFillBackground(false);

    connect(ui::GetDlgItemAs<QPushButton>(this, kOkButton), &QPushButton::clicked, this, &CDefaultSettingsDlg::OnOK);
    connect(ui::GetDlgItemAs<QPushButton>(this, kCancelButton), &QPushButton::clicked, this, &QDialog::reject);
    // A page radio only toggles the range box here; which radio is checked is read back later by
    // UpdateData.
    for (int id : kPageRadios)
        connect(ui::GetDlgItemAs<QRadioButton>(this, id), &QRadioButton::clicked, this,
                [this, id] { OnPageChoice(id == kRangeRadio); });
    // Each compression radio hands on its index, which is the record's compression value.
    for (int i = 0; i < COMP_COUNT; ++i)
        connect(ui::GetDlgItemAs<QRadioButton>(this, kCompressionRadios[i]), &QRadioButton::clicked, this,
                [this, i] { OnCompressionClicked(i); });
    connect(Check(kRenameCheck), &QCheckBox::clicked, this, &CDefaultSettingsDlg::OnRenameCheck);
    connect(Check(kCustomSizeCheck), &QCheckBox::clicked, this, &CDefaultSettingsDlg::OnCustomSizeCheck);
    connect(Check(kMultipageCheck), &QCheckBox::clicked, this, &CDefaultSettingsDlg::OnMultipageCheck);
    connect(Check(kCmykCheck), &QCheckBox::clicked, this, &CDefaultSettingsDlg::OnCmykCheck);
    connect(Combo(kPaperSizeCombo), QOverload<int>::of(&QComboBox::activated), this,
            &CDefaultSettingsDlg::OnSizeChanged);
    connect(Combo(kTypeCombo), QOverload<int>::of(&QComboBox::activated), this, &CDefaultSettingsDlg::OnTypeChanged);
    connect(Combo(kColourCombo), QOverload<int>::of(&QComboBox::activated), this, &CDefaultSettingsDlg::OnColorChanged);
    QSlider* first = Slider(kJpegQualitySlider);
    QSlider* second = Slider(kTiffQualitySlider);
    // A moved slider updates only the percentage label beside it; the values themselves are read
    // at OK.
    connect(first, &QSlider::valueChanged, this, [this, first] { OnSliderMoved(first, kJpegQualityValue); });
    connect(second, &QSlider::valueChanged, this, [this, second] { OnSliderMoved(second, kTiffQualityValue); });
    // Key presses in the range box go through eventFilter first.
    Edit(kRangeEdit)->installEventFilter(this);
}

QComboBox* CDefaultSettingsDlg::Combo(Control id) const { return ui::GetDlgItemAs<QComboBox>(this, id); }
QLineEdit* CDefaultSettingsDlg::Edit(Control id) const { return ui::GetDlgItemAs<QLineEdit>(this, id); }
QCheckBox* CDefaultSettingsDlg::Check(Control id) const { return ui::GetDlgItemAs<QCheckBox>(this, id); }
QSlider* CDefaultSettingsDlg::Slider(Control id) const { return ui::GetDlgItemAs<QSlider>(this, id); }

// Stores only; nothing reaches the controls until DoModal. Mode 0 makes OK write the settings
// file, any other mode the shared jobEdit record.
void CDefaultSettingsDlg::SetEditTarget(const JobSettings& record, const std::string& caption, int mode) {
    work_ = record;
    caption_ = vc::fs::CutChars(caption, kCaptionChars);
    mode_ = mode;
}

int CDefaultSettingsDlg::DoModal() {
    // The controls are filled here before exec, so they show the record most recently set.
    OnInitDialog();
    return exec();
}

void CDefaultSettingsDlg::OnInitDialog() {
    setWindowTitle(Q(caption_));
    // Width, height and counter take at most four characters, matching the spin range of 0..9999.
    Edit(kWidthEdit)->setMaxLength(4);
    Edit(kHeightEdit)->setMaxLength(4);
    Edit(kPatternEdit)->setMaxLength(256);
    Edit(kCounterEdit)->setMaxLength(4);
    auto* spin = ui::GetDlgItemAs<ui::UpDownCtrl>(this, kCounterSpin);
    spin->SetRange(0, 9999);

    // Marks this as the first fill and hands the record's colour and compression to the rules
    // called below; the flag is cleared at the end of this method, so later handler calls see it
    // as false.
    opening_ = {true, work_.color, work_.compression};
    Edit(kPasswordEdit)->setText(Q(work_.password));
    pageChoice_ = work_.selPages;
    Edit(kRangeEdit)->setText(Q(work_.pagecustom));
    customSize_ = work_.sizecustom != 0;
    // Paper size, DPI and rotation are matched by prefix against the list texts.
    SelectByPrefix(Combo(kPaperSizeCombo), Q(work_.sizetype));
    Edit(kWidthEdit)->setText(QString::number(work_.width));
    Edit(kHeightEdit)->setText(QString::number(work_.height));
    SelectByPrefix(Combo(kXDpiCombo), QString::number(work_.xdpi));
    SelectByPrefix(Combo(kYDpiCombo), QString::number(work_.ydpi));
    SelectByPrefix(Combo(kRotationCombo), QString::number(work_.rotate));
    c_.rename = work_.rename != 0;
    // An empty stored pattern shows $F#### instead.
    Edit(kPatternEdit)->setText(work_.pattern.empty() ? QStringLiteral("$F####") : Q(work_.pattern));
    Edit(kCounterEdit)->setText(QString::number(work_.counter));

    const int edition = theApp.editionCode;
    QComboBox* types = Combo(kTypeCombo);
    // The single-type editions list only their own type, so a stored index survives only if it
    // fits: with one entry left, a stored type 3 becomes -1, no selection.
    if (edition == kEditionTiff || edition == kEditionJpeg) {
        types->clear();
        types->addItem(edition == kEditionTiff ? QStringLiteral("TIF") : QStringLiteral("JPG"));
    }
    c_.typeIndex = work_.type >= 0 && work_.type < types->count() ? work_.type : -1;
    c_.multipage = work_.multpage != 0;
    c_.compression = work_.compression;

    QSlider* first = Slider(kJpegQualitySlider);
    QSlider* second = Slider(kTiffQualitySlider);
    first->setValue(work_.jpg_pos);
    ui::GetDlgItemAs<QLabel>(this, kJpegQualityValue)->setText(QString("%1%").arg(work_.jpg_pos));
    second->setValue(work_.tif_pos);
    ui::GetDlgItemAs<QLabel>(this, kTiffQualityValue)->setText(QString("%1%").arg(work_.tif_pos));

    // Order matters: the members reach the controls first, because each handler below begins by
    // reading the controls back.
    UpdateData(false);
    OnRenameCheck();
    // selPages 5 is the range radio; other values in 0..5 disable the range box, and a value
    // outside that range leaves the box as built.
    if (pageChoice_ >= 0 && pageChoice_ <= 5) Edit(kRangeEdit)->setEnabled(pageChoice_ == 5);
    OnCustomSizeCheck();
    // Fills the colour list for the type; OnCmykCheck then runs the closing rule pass, both while
    // opening_ is still set.
    OnTypeChanged();
    OnCmykCheck();
    opening_.opening = false;
}

// The members to the controls (save false) or back (save true).
void CDefaultSettingsDlg::UpdateData(bool save) {
    QComboBox* types = Combo(kTypeCombo);
    QComboBox* colours = Combo(kColourCombo);
    if (save) {
        // When no radio of a group is checked, pageChoice_ or c_.compression stays -1.
        pageChoice_ = -1;
        for (int i = 0; i < 6; ++i)
            if (ui::GetDlgItemAs<QRadioButton>(this, kPageRadios[i])->isChecked()) pageChoice_ = i;
        c_.compression = -1;
        for (int i = 0; i < COMP_COUNT; ++i)
            if (ui::GetDlgItemAs<QRadioButton>(this, kCompressionRadios[i])->isChecked()) c_.compression = i;
        customSize_ = Check(kCustomSizeCheck)->isChecked();
        c_.multipage = Check(kMultipageCheck)->isChecked();
        c_.rename = Check(kRenameCheck)->isChecked();
        // colourIndex is a position in the list as FillColourList last filled it from
        // c_.colourEntries, not an index into ColourTexts.
        c_.typeIndex = types->currentIndex();
        c_.colourIndex = colours->currentIndex();
        return;
    }
    auto setGroup = [this](const int* ids, int count, int chosen) {
        for (int i = 0; i < count; ++i) {
            auto* radio = ui::GetDlgItemAs<QRadioButton>(this, ids[i]);
            radio->setAutoExclusive(false);  // a choice outside the group clears every radio
            radio->setChecked(i == chosen);
            // Exclusion is restored so that the user's clicks still keep one radio checked per
            // group.
            radio->setAutoExclusive(true);
        }
    };
    setGroup(kPageRadios, 6, pageChoice_);
    setGroup(kCompressionRadios, COMP_COUNT, c_.compression);
    Check(kCustomSizeCheck)->setChecked(customSize_);
    Check(kMultipageCheck)->setChecked(c_.multipage);
    Check(kRenameCheck)->setChecked(c_.rename);
    // The CMYK box, hidden in the template, is always set unchecked here.
    Check(kCmykCheck)->setChecked(false);
    // An index past the end selects nothing; for example, a list cut to one entry turns a stored
    // index 2 into no selection.
    types->setCurrentIndex(c_.typeIndex < types->count() ? c_.typeIndex : -1);
    colours->setCurrentIndex(c_.colourIndex < colours->count() ? c_.colourIndex : -1);
}

// What the rules decided about showing and enabling, onto the controls.
void CDefaultSettingsDlg::ShowStates() {
    auto item = [this](int id) { return ui::GetDlgItem(this, id); };
    item(kColourLabel)->setVisible(c_.colourShown);
    item(kColourCombo)->setVisible(c_.colourShown);
    item(kColourCombo)->setEnabled(c_.colourListEnabled);
    for (int id : {kQualityLabel, kJpegQualitySlider, kJpegQualityValue}) item(id)->setVisible(c_.qualityShown);
    item(kCompressionLabel)->setVisible(c_.compressionLabelShown);
    // Each compression radio is shown and enabled from the rule's per-index arrays, indexed like
    // kCompressionRadios.
    for (int i = 0; i < COMP_COUNT; ++i) {
        item(kCompressionRadios[i])->setVisible(c_.radioShown[static_cast<size_t>(i)]);
        item(kCompressionRadios[i])->setEnabled(c_.radioEnabled[static_cast<size_t>(i)]);
    }
    for (int id : {kTiffQualitySlider, kTiffQualityValue}) {
        item(id)->setVisible(c_.secondSliderShown);
        item(id)->setEnabled(c_.secondSliderEnabled);
    }
    item(kMultipageCheck)->setVisible(c_.multipageShown);
    item(kMultipageCheck)->setEnabled(c_.multipageEnabled);
    item(kRenameCheck)->setEnabled(c_.renameEnabled);
    // The counter box and its spin follow the pattern box's enabled state.
    item(kPatternEdit)->setEnabled(c_.patternEnabled);
    item(kCounterEdit)->setEnabled(c_.patternEnabled);
    item(kCounterSpin)->setEnabled(c_.patternEnabled);
}

void CDefaultSettingsDlg::FillColourList() {
    QComboBox* colours = Combo(kColourCombo);
    // The list is rebuilt from scratch, so its selection is lost; OnTypeChanged pushes
    // c_.colourIndex back straight afterwards.
    colours->clear();
    for (int entry : c_.colourEntries) colours->addItem(QString::fromUtf8(ColourTexts()[static_cast<size_t>(entry)]));
}

// Only the range box follows the page radio; pageChoice_ itself is read at OK.
void CDefaultSettingsDlg::OnPageChoice(bool custom) { Edit(kRangeEdit)->setEnabled(custom); }

void CDefaultSettingsDlg::OnRenameCheck() {
    // No UpdateData(false) follows, so the rename rule's result reaches the controls only through
    // ShowStates.
    UpdateData(true);
    ApplyRenameRule(c_);
    ShowStates();
}

void CDefaultSettingsDlg::OnCustomSizeCheck() {
    UpdateData(true);
    // Width and height are enabled only when custom size is checked and the size list shows its
    // custom entry; the size list itself follows the box.
    Edit(kWidthEdit)->setEnabled(false);
    Edit(kHeightEdit)->setEnabled(false);
    Combo(kPaperSizeCombo)->setEnabled(customSize_);
    if (customSize_ &&
        Combo(kPaperSizeCombo)->currentText().compare(QStringLiteral("自定义"), Qt::CaseInsensitive) == 0) {
        Edit(kWidthEdit)->setEnabled(true);
        Edit(kHeightEdit)->setEnabled(true);
    }
}

void CDefaultSettingsDlg::OnSizeChanged() {
    const QString entry = Combo(kPaperSizeCombo)->currentText();
    // The custom entry frees width and height for typing and keeps their texts. Any other entry
    // locks them and fills them from PaperSize, or leaves them as they were when PaperSize knows
    // no size for that entry.
    if (entry.compare(QStringLiteral("自定义"), Qt::CaseInsensitive) == 0) {
        Edit(kWidthEdit)->setEnabled(true);
        Edit(kHeightEdit)->setEnabled(true);
        return;
    }
    Edit(kWidthEdit)->setEnabled(false);
    Edit(kHeightEdit)->setEnabled(false);
    std::string width, height;
    if (PaperSize(S(entry), width, height)) {
        Edit(kWidthEdit)->setText(Q(width));
        Edit(kHeightEdit)->setText(Q(height));
    }
}

void CDefaultSettingsDlg::OnTypeChanged() {
    // Read, apply the rule, refill the colour list, push back: the push restores the selections
    // that FillColourList cleared.
    UpdateData(true);
    ApplyTypeRule(c_, theApp.editionCode, opening_);
    FillColourList();
    UpdateData(false);
    ShowStates();
}

void CDefaultSettingsDlg::OnColorChanged() {
    UpdateData(true);
    ApplyColourRule(c_, theApp.editionCode, opening_);
    UpdateData(false);
    ShowStates();
}

void CDefaultSettingsDlg::OnCompressionClicked(int compression) {
    // No reading of the controls here: the rule gets the clicked index directly, and only shown
    // and enabled states change.
    ApplyCompressionClick(c_, compression);
    ShowStates();
}

void CDefaultSettingsDlg::OnMultipageCheck() {
    UpdateData(true);
    ApplyMultipageRule(c_);
    UpdateData(false);
    ShowStates();
}

void CDefaultSettingsDlg::OnCmykCheck() {
    // Also runs as the last step of OnInitDialog, while opening_ is still set.
    UpdateData(true);
    ApplyClosingPass(c_, opening_);
    UpdateData(false);
    ShowStates();
}

void CDefaultSettingsDlg::OnSliderMoved(QSlider* slider, Control label) {
    ui::GetDlgItemAs<QLabel>(this, label)->setText(QString("%1%").arg(slider->value()));
}

bool CDefaultSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the range box are filtered; returning true swallows a refused key so it
    // never reaches the edit. The Shift state goes to RangeKeyPasses with the key.
    if (watched == Edit(kRangeEdit) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!RangeKeyPasses(RangeKeyOf(key), key->modifiers() & Qt::ShiftModifier)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDefaultSettingsDlg::paintEvent(QPaintEvent*) {
    // Paints the whole dialog white; the constructor turned off automatic background filling.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void CDefaultSettingsDlg::OnOK() {
    UpdateData(true);
    const QString title = QStringLiteral("Vellumcast");
    // Range and pattern are cut to kTextChars before they are checked and stored.
    const std::string range = vc::fs::CutChars(S(Edit(kRangeEdit)->text()), kTextChars);
    const std::string pattern = vc::fs::CutChars(S(Edit(kPatternEdit)->text()), kTextChars);
    // Both texts are checked before anything is stored: a refused OK changes nothing.
    if (pageChoice_ == PAGESEL_CUSTOM && range.empty()) {
        ui::AppMessageBox::Show(this, QStringLiteral("页面范围不能为空，请检查一下。"), title, QMessageBox::Warning,
                                QMessageBox::Ok);
        return;
    }
    if (c_.rename && pattern.empty()) {
        ui::AppMessageBox::Show(this, QStringLiteral("名称模式不能为空，请检查一下。"), title, QMessageBox::Warning,
                                QMessageBox::Ok);
        return;
    }

    // Mode 0 stores into the settings file at settingsPath; any other mode fills only
    // theApp.jobEdit.
    const bool defaults = mode_ == 0;
    Settings settings(theApp.settingsPath);
    JobSettings& edit = theApp.jobEdit;
    // Each store helper picks its target by mode, so every value below goes to exactly one place.
    auto storeText = [&](const char* key, const std::string& value, std::string& field) {
        defaults ? settings.SetText(key, value) : void(field = value);
    };
    auto storeInt = [&](const char* key, int value, int& field) {
        defaults ? settings.SetInt(key, value) : void(field = value);
    };
    // Numbers taken from texts: the text as it stands in the file, its leading number in the record.
    auto storeNumberText = [&](const char* key, const QString& text, int& field) {
        // In file mode the text is stored as typed; in record mode atoi keeps its leading number,
        // so "12x" stores 12 and an empty text stores 0.
        defaults ? settings.SetText(key, S(text)) : void(field = std::atoi(S(text).c_str()));
    };
    // A list without a selection has no text to store: the stored value stays.
    auto storeListText = [&](const char* key, QComboBox* combo, int& field) {
        if (combo->currentIndex() >= 0) storeNumberText(key, combo->currentText(), field);
    };

    storeText("pagecustom", range, edit.pagecustom);
    storeText("pattern", pattern, edit.pattern);
    const std::string password = vc::fs::CutChars(S(Edit(kPasswordEdit)->text()), kTextChars);
    defaults ? settings.SetPassword(password) : void(edit.password = password);
    // Stored even when no page radio is checked, as -1.
    storeInt("selPages", pageChoice_, edit.selPages);
    storeInt("sizecustom", customSize_ ? 1 : 0, edit.sizecustom);
    // The size text is stored only when a size is selected, cut to kSizeTypeChars.
    if (Combo(kPaperSizeCombo)->currentIndex() >= 0)
        storeText("sizetype", vc::fs::CutChars(S(Combo(kPaperSizeCombo)->currentText()), kSizeTypeChars),
                  edit.sizetype);
    storeNumberText("width", Edit(kWidthEdit)->text(), edit.width);
    storeNumberText("height", Edit(kHeightEdit)->text(), edit.height);
    storeListText("xdpi", Combo(kXDpiCombo), edit.xdpi);
    storeListText("ydpi", Combo(kYDpiCombo), edit.ydpi);
    storeListText("rotate", Combo(kRotationCombo), edit.rotate);
    storeInt("rename", c_.rename ? 1 : 0, edit.rename);
    storeNumberText("counter", Edit(kCounterEdit)->text(), edit.counter);
    storeInt("type", c_.typeIndex, edit.type);
    // The stored type is the list index; t maps it to the edition's real type for the checks
    // below, which compare it with the CONV_TYPE_ constants less one.
    const int t = MapEditionType(theApp.editionCode, c_.typeIndex);
    storeInt("compression", c_.compression, edit.compression);
    // Multipage and TIFF quality are stored only for TIFF; for other types the earlier stored
    // values stay.
    if (t == CONV_TYPE_TIF - 1) {
        storeInt("multpage", c_.multipage ? 1 : 0, edit.multpage);
        storeInt("tif_pos", Slider(kTiffQualitySlider)->value(), edit.tif_pos);
    }
    // The JPEG quality is stored for every type.
    storeInt("jpg_pos", Slider(kJpegQualitySlider)->value(), edit.jpg_pos);
    // Colour is stored only for types other than WMF and EMF, and only with a colour selected:
    // scolor gets its text and color its list position.
    if (t != CONV_TYPE_WMF - 1 && t != CONV_TYPE_EMF - 1 && c_.SelectedColour() >= 0) {
        storeText("scolor", ColourTexts()[static_cast<size_t>(c_.SelectedColour())], edit.scolor);
        storeInt("color", c_.colourIndex, edit.color);
    }
    // Reached only after both text checks passed and every value was stored.
    accept();
}

}  // namespace vc
