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

    CLinkLabel* mailLink_ = nullptr;  // 1026
    CLinkLabel* webLink_ = nullptr;   // 1025
    CPathUtil pathUtil_;
};

}  // namespace vc
