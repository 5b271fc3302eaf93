// The About page (slot 4): product and version, the maker's web page and support mail as
// links, Help and the update check.
#pragma once

#include "page.h"
#include "pathutil.h"

namespace vc {

class CLinkLabel;

class CAboutPage : public CPage {
    Q_OBJECT
public:
    // The page's controls.
    enum Control : int {
        kProductCaption = 1004,
        kSupportGroup = 1023,
        kWebLink = 1025,
        kMailLink = 1026,
        kHelpButton = 1028,
        kDescriptionText = 1113,
        kSupportText = 1114,
        kWebLabel = 1115,
        kMailLabel = 1116,
        kCheckUpdateButton = 1137,
    };

    CAboutPage();

    CLinkLabel* MailLink() const { return mailLink_; }
    CLinkLabel* WebLink() const { return webLink_; }

protected:
    QWidget* CreateControl(const ui::DlgItem& row, QWidget* parent) override;
    bool OnInitDialog() override;

private:
    void ApplyLayout();
    void OnHelpButton();
    void OnCheckUpdate();

    CLinkLabel* mailLink_ = nullptr;  // kMailLink
    CLinkLabel* webLink_ = nullptr;   // kWebLink
    CPathUtil pathUtil_;
};

}  // namespace vc
