#include "page.h"

#include <QPainter>

#include "ui/look.h"

namespace vc {

CPage::CPage(const ui::DlgTemplate& tmpl) : tmpl_(tmpl) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QWidget::setVisible(false);
}

void CPage::Create(QWidget* frame) {
    if (created_) return;
    created_ = true;
    setParent(frame);
    QWidget::setVisible(false);
    ui::BuildDialog(this, tmpl_, [this](const ui::DlgItem& row, QWidget* parent) { return CreateControl(row, parent); });
    OnInitDialog();
}

QWidget* CPage::CreateControl(const ui::DlgItem&, QWidget*) { return nullptr; }

void CPage::setVisible(bool visible) {
    const bool changes = visible == isHidden();
    QWidget::setVisible(visible);
    if (changes && created_) OnShowWindow(visible);
}

void CPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

CBlankPage::CBlankPage(int templateId) : CPage(tmplData_), tmplData_{templateId, "", 396, 276, {}} {}

}  // namespace vc
