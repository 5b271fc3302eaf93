// Stand-in for the hyperlink label until the widget exists: a plain label that keeps its
// target in the property "linkTarget".
#pragma once

#include <QLabel>
#include <QString>
#include <QVariant>

namespace vc {

inline QLabel* CreateLinkLabel(QWidget* parent) { return new QLabel(parent); }
inline void SetLinkTarget(QLabel* label, const QString& target) { label->setProperty("linkTarget", target); }
inline QString LinkTarget(const QLabel* label) { return label->property("linkTarget").toString(); }

}  // namespace vc
