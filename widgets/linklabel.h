// A static text that acts as a web link: link, visited and hover colours, an underline while
// hovered, a hand cursor, the address as its tooltip, sized to its text; a click opens the
// address.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace vc {

// Opens an address with the desktop's handler, else with xdg-open started with the address as
// its only argument (never through a shell). Results as the shell gives them: above 32 is
// success; 36 for an empty address (also success), 2 when nothing could open it.
int OpenLink(const QString& address, int showCommand = 5, bool newWindow = false);

class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr QRgb kLinkColour = 0xFF0000EE;     // RGB(0, 0, 238)
    static constexpr QRgb kVisitedColour = 0xFF551A8B;  // RGB(85, 26, 139)
    static constexpr QRgb kHoverColour = 0xFFFF0000;    // RGB(255, 0, 0)

    explicit CLinkLabel(QWidget* parent = nullptr);
    ~CLinkLabel() override;

    // Attaches to a static built from a table: an empty address takes the text, an empty text
    // the address; fonts, size, hand cursor and tooltip.
    void PreSubclassWindow();

    void SetLinkTarget(const QString& address);
    QString GetLinkTarget() const { return address_; }
    void MarkVisited(bool visited);
    bool IsVisited() const { return visited_; }
    bool IsHover() const { return hover_; }
    // 1 always underlined, 0 never, -1 while hovered.
    void SetUnderlineMode(int mode);
    int GetUnderlineMode() const { return underlineMode_; }
    // A null text does nothing; otherwise the text, then AdjustSize.
    void SetLinkText(const QString& text);
    // Fits the label to its text in the underlined font, keeping the centre (SS_CENTER), the
    // right edge (SS_RIGHT) or the left edge, and the vertical centre with SS_CENTERIMAGE.
    void AdjustSize();
    void LoadLinkCursor();
    // The text colour now: hover, else visited, else link.
    QColor CurrentColour() const;

protected:
    // After a failed open (the label has beeped); does nothing.
    virtual void OnOpenFailed(int code);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnClicked();

    QColor linkColour_{kLinkColour};
    QColor visitedColour_{kVisitedColour};
    QColor hoverColour_{kHoverColour};
    QColor background_{Qt::white};
    bool hover_ = false;
    bool visited_ = false;
    int underlineMode_ = -1;
    QString address_;
    QFont normalFont_;
    QFont underlinedFont_;
    QBasicTimer hoverTimer_;
};

}  // namespace vc
