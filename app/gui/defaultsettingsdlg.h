// The default-settings dialog: one job's settings (pages, password, type with its colour,
// compression and qualities, resolution, size, rotation, naming). In defaults mode OK writes
// the job keys of the settings file; in items mode it writes the application's edit buffer.
#pragma once

#include <QDialog>
#include <QString>

#include "settings.h"
#include "settingsrules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

namespace vc {

class CDefaultSettingsDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog's controls.
    enum Control : int {
        kOkButton = 1,
        kCancelButton = 2,
        kPasswordEdit = 1070,
        kAllPagesRadio = 1071,
        kRangeRadio = 1072,
        kCustomSizeCheck = 1073,
        kWidthEdit = 1074,
        kHeightEdit = 1075,
        kRotationCombo = 1076,
        kTypeCombo = 1077,
        kXDpiCombo = 1078,
        kYDpiCombo = 1079,
        kMultipageCheck = 1080,
        kRangeEdit = 1081,
        kColourCombo = 1082,
        kJpegQualitySlider = 1083,
        kTiffQualitySlider = 1084,  // the quality of JPEG compression in a TIFF
        kNoCompressionRadio = 1085,
        kLzwRadio = 1086,
        kRleRadio = 1087,
        kCcittG3Radio = 1088,
        kCcittG4Radio = 1089,
        kPackbitsRadio = 1090,
        kJpegCompressionRadio = 1091,
        kJpegQualityValue = 1092,
        kTiffQualityValue = 1093,
        kCompressionLabel = 1094,
        kColourLabel = 1095,
        kRenameCheck = 1111,
        kPatternEdit = 1112,
        kCounterEdit = 1114,
        kCounterSpin = 1115,
        kQualityLabel = 1123,
        kZipRadio = 1124,
        kEvenPagesRadio = 1127,
        kOddPagesRadio = 1128,
        kFirstPageRadio = 1129,
        kLastPageRadio = 1130,
        kCmykCheck = 1136,
        kPaperSizeCombo = 1138,
    };

    explicit CDefaultSettingsDlg(QWidget* parent = nullptr);

    // The record shown, the window's caption (cut to 511 characters) and the mode: 0 defaults,
    // any other value items.
    void SetEditTarget(const JobSettings& record, const std::string& caption, int mode);
    // The opening, then the dialog modally: QDialog::Accepted once the settings are stored.
    int DoModal();
    // The opening alone (DoModal runs it first).
    void OnInitDialog();

    // The rules' view of the controls, as they stand.
    const SettingsControls& Controls() const { return c_; }

public slots:
    void OnOK();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateData(bool save);
    void ShowStates();
    void FillColourList();
    void OnPageChoice(bool custom);
    void OnRenameCheck();
    void OnCustomSizeCheck();
    void OnSizeChanged();
    void OnTypeChanged();
    void OnColorChanged();
    void OnCompressionClicked(int compression);
    void OnMultipageCheck();
    void OnCmykCheck();
    void OnSliderMoved(QSlider* slider, Control label);

    QComboBox* Combo(Control id) const;
    QLineEdit* Edit(Control id) const;
    QCheckBox* Check(Control id) const;
    QSlider* Slider(Control id) const;

    JobSettings work_;
    std::string caption_;
    int mode_ = 0;
    int pageChoice_ = 0;
    bool customSize_ = false;
    SettingsControls c_;
    OpeningState opening_;
};

}  // namespace vc
