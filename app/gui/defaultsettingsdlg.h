// The default-settings dialog: one job's settings (pages, password, type with its colour,
// compression and qualities, resolution, size, rotation, naming). In defaults mode OK writes
// the job keys of the settings file; in items mode it writes the application's edit buffer.
#pragma once

#include <QDialog>
#include <QString>

#include "settings.h"
#include "settingsrules.h"

class QComboBox;
class QLineEdit;
class QSlider;

namespace vc {

class CDefaultSettingsDlg : public QDialog {
    Q_OBJECT
public:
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
    void OnSliderMoved(QSlider* slider, int labelId);

    QComboBox* Combo(int id) const;
    QLineEdit* Edit(int id) const;

    JobSettings work_;
    std::string caption_;
    int mode_ = 0;
    int pageChoice_ = 0;
    bool customSize_ = false;
    SettingsControls c_;
    OpeningState opening_;
};

}  // namespace vc
