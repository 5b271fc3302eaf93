// The update dialog: asks the update server for the newest version while it opens, shows both
// versions and, when the server's is newer, a link to download it.
#pragma once

#include <QDialog>

#include "updatecheck.h"

namespace vc {

class CLinkLabel;

class CUpdateDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog's controls.
    enum Control : int {
        kOkButton = 1,
        kOwnVersionText = 1139,
        kLatestVersionText = 1140,
        kMessageText = 1141,
        kDownloadLink = 1142,
    };

    // The build's server, the application name as user agent, the ordinary time-outs.
    static UpdateRequest DefaultRequest();

    explicit CUpdateDlg(QWidget* parent, UpdateRequest request = DefaultRequest());

    // The whole check, synchronously; fills the texts. Runs once.
    bool OnInitDialog();
    // OnInitDialog, then the dialog modally.
    int DoModal();

    CLinkLabel* DownloadLink() const { return downloadLink_; }
    float NewestVersion() const { return newest_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FetchLatestVersion();

    UpdateRequest request_;
    CLinkLabel* downloadLink_ = nullptr;  // kDownloadLink
    float newest_ = 0.0f;
    bool initialised_ = false;
};

}  // namespace vc
