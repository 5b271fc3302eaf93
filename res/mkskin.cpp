// Draws the main window's skin, the navigation labels, the application icon and the start and
// stop icons into PNG files named by their resource id, and writes the resource list skin.qrc
// beside them (prefix /res).
//   mkskin OUTDIR
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

// The palette: a deep blue frame around the white page area.
const QColor kBannerTop(18, 44, 78);
// The banner's bottom colour equals the panel's top colour, so the banner's foot runs on into the
// panels without a seam. kEdge repeats kPanelBottom.
const QColor kBannerBottom(33, 78, 128);
const QColor kPanelTop(33, 78, 128);
const QColor kPanelBottom(22, 54, 92);
const QColor kEdge(22, 54, 92);
const QColor kEdgeLight(58, 110, 168);
const QColor kLabel(226, 236, 246);
const QColor kLabelHover(255, 255, 255);
const QColor kAccent(205, 230, 155);

// Save appends each PNG name here in the order it is written, and WriteQrc lists exactly these
// names. Every image must therefore be saved before WriteQrc runs.
QStringList g_written;
// This is set only at the end of Banner, so CaptionButtons must run after Banner to have pixels to
// cut.
QImage g_banner;  // the caption buttons are cut from it
// Holds OUTDIR as given. Save and WriteQrc always join it with a '/' of their own.
QString g_out;

// Writes OUTDIR/name.png and records the name only after a successful write. On failure the
// process exits with status 1, leaving the PNGs already written and no skin.qrc.
void Save(const QImage& image, const QString& name) {
    const QString path = g_out + "/" + name + ".png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "mkskin: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    g_written << name + ".png";
}

// Premultiplied ARGB filled with transparency, so any pixel a drawing leaves untouched stays
// see-through in the saved PNG.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The family name is only a request. Qt's font matching picks another family when this one is not
// installed.
QFont ChineseFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Example from Panels: the lower piece uses span 473 and offset 253. Its row 0 therefore takes the
// colour 253/473 of the way from top to bottom, the same colour that row 253 of a single 473-pixel
// panel would have.
void VerticalGradient(QPainter& p, const QRect& r, const QColor& top, const QColor& bottom, int span, int offset) {
    // The gradient runs over span pixels starting offset pixels above r, so that pieces
    // that meet continue one another.
    QLinearGradient g(0, -offset, 0, span - offset);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// Banner 139 (773 x 59): the title stands on its left third in the accent colour.
void Banner() {
    QImage img = Blank(773, 59);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    VerticalGradient(p, img.rect(), kBannerTop, kBannerBottom, 59, 0);
    // Soft light behind the right half.
    QRadialGradient glow(560, 10, 260);
    glow.setColorAt(0, QColor(90, 150, 210, 90));
    glow.setColorAt(1, QColor(90, 150, 210, 0));
    p.fillRect(img.rect(), glow);
    // Pages turning into pictures, drawn small between the title and the caption buttons.
    for (int i = 0; i < 3; ++i) {
        // The three pages sit at x 470, 532 and 594, with y alternating between 14 and 18. The
        // path cuts an 8-pixel corner off the top right of each 30 x 36 page.
        QRectF page(470 + i * 62, 14 + (i % 2) * 4, 30, 36);
        p.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
        p.setBrush(QColor(255, 255, 255, 40 + i * 25));
        QPainterPath path;
        path.moveTo(page.topLeft());
        path.lineTo(page.right() - 8, page.top());
        path.lineTo(page.right(), page.top() + 8);
        path.lineTo(page.bottomRight());
        path.lineTo(page.bottomLeft());
        path.closeSubpath();
        p.drawPath(path);
        // Arrows go only between pages, giving two arrows for three pages. Each is a shaft from
        // right+8 to right+22 with two 5-pixel barbs meeting at its tip.
        if (i < 2) {
            p.setPen(QPen(kAccent, 2));
            p.drawLine(QPointF(page.right() + 8, page.center().y()), QPointF(page.right() + 22, page.center().y()));
            p.drawLine(QPointF(page.right() + 17, page.center().y() - 5),
                       QPointF(page.right() + 22, page.center().y()));
            p.drawLine(QPointF(page.right() + 17, page.center().y() + 5),
                       QPointF(page.right() + 22, page.center().y()));
        }
    }
    // The last page carries a small landscape: the picture it became.
    QRectF pic(470 + 2 * 62 + 4, 14 + 4 + 12, 22, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    QPolygonF hills;
    hills << QPointF(pic.left(), pic.bottom()) << QPointF(pic.left() + 8, pic.top() + 6)
          << QPointF(pic.left() + 13, pic.top() + 12) << QPointF(pic.left() + 17, pic.top() + 8)
          << QPointF(pic.right(), pic.bottom());
    p.drawPolygon(hills);
    p.setBrush(QColor(255, 220, 120));
    p.drawEllipse(QPointF(pic.left() + 17, pic.top() + 2), 2.5, 2.5);
    // Subtitle on the title's line, after the title's text.
    p.setFont(ChineseFont(12, false));
    p.setPen(QColor(170, 200, 230));
    // The subtitle box starts at x 136 and is 21 pixels tall.
    p.drawText(QRect(136, 8, 300, 21), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PDF 文档批量转换为图像文件"));
    // A light line along the bottom edge.
    p.fillRect(0, 58, 773, 1, kEdgeLight);
    p.end();
    Save(img, "139");
    // The banner is copied here after it is saved, so the caption buttons are cut from exactly the
    // pixels in 139.png.
    g_banner = img;
}

// Left panel 137 (170 x 288) at y 57, lower left panel 136 (170 x 220) at y 310.
void Panels() {
    // 473 is the panel's height from its top at y 57 down to 530. Both pieces use this span, so
    // the lower one (offset 310 - 57 = 253) continues the upper one's gradient.
    const int span = 530 - 57;
    QImage upper = Blank(170, 288);
    {
        QPainter p(&upper);
        VerticalGradient(p, upper.rect(), kPanelTop, kPanelBottom, span, 0);
        // Two light rows along the upper panel's top edge.
        p.fillRect(0, 0, 170, 2, kEdgeLight);
    }
    Save(upper, "137");
    QImage lower = Blank(170, 220);
    {
        QPainter p(&lower);
        p.setRenderHint(QPainter::Antialiasing);
        VerticalGradient(p, lower.rect(), kPanelTop, kPanelBottom, span, 310 - 57);
        // A faint stack of pages near the bottom.
        for (int i = 0; i < 3; ++i) {
            // Three 62 x 80 outlines, each shifted 9 pixels right and down, with the fill growing
            // more opaque towards the front page.
            QRectF page(48 + i * 9, 96 + i * 9, 62, 80);
            p.setPen(QPen(QColor(255, 255, 255, 70), 1));
            p.setBrush(QColor(255, 255, 255, 18 + i * 8));
            p.drawRect(page);
        }
        p.setPen(QColor(255, 255, 255, 60));
        // Five rows of "text" on the front page: x 76 to 114 and y 132 to 168, inside that page's
        // rectangle (66, 114)-(128, 194).
        for (int y = 0; y < 5; ++y) p.drawLine(QPointF(76, 132 + y * 9), QPointF(114, 132 + y * 9));
        p.setFont(ChineseFont(11, false));
        p.setPen(QColor(150, 180, 215));
        p.drawText(QRect(0, 192, 170, 20), Qt::AlignCenter, QStringLiteral("Quenmark"));
    }
    Save(lower, "136");
}

// Right edge 138 (9 x 467) at (764, 49); bottom edge 135 (603 x 15) at (170, 515).
void Edges() {
    QImage right = Blank(9, 467);
    {
        QPainter p(&right);
        right.fill(kEdge);
        // A 1-pixel light line on the edge's left column, starting 10 rows down and 455 rows long.
        p.fillRect(0, 10, 1, 457 - 2, kEdgeLight);
    }
    Save(right, "138");
    QImage bottom = Blank(603, 15);
    {
        QPainter p(&bottom);
        bottom.fill(kEdge);
        // The light line is 594 pixels long, which is 764 - 170. It stops where the right edge
        // begins, and the right edge's 9 pixels make up the rest of the 603.
        p.fillRect(0, 0, 594, 1, kEdgeLight);
    }
    Save(bottom, "135");
}

// Caption buttons, 30 x 22: minimise 130/131, close 132/133 (normal, hover).
void CaptionButtons() {
    // The id is 130 + close * 2 + hover: 130 minimise, 131 minimise hover, 132 close, 133 close
    // hover.
    for (int hover = 0; hover < 2; ++hover) {
        for (int close = 0; close < 2; ++close) {
            QImage img = Blank(30, 22);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            // Copies the banner's 30 x 22 pixels at x 698 (minimise) or 728 (close). The button
            // then looks like the part of the banner it covers.
            p.drawImage(0, 0, g_banner, 698 + close * 30, 0, 30, 22);
            // The hover colour is opaque, so on hover the cut banner pixels are fully covered.
            if (hover) p.fillRect(img.rect(), close ? QColor(200, 40, 40) : QColor(70, 120, 180));
            p.setPen(QPen(QColor(235, 240, 248), 1.6, Qt::SolidLine, Qt::RoundCap));
            if (close) {
                p.drawLine(QPointF(11, 7), QPointF(19, 15));
                p.drawLine(QPointF(19, 7), QPointF(11, 15));
            } else {
                // Minimise is a single 10-pixel bar at y 14.5.
                p.drawLine(QPointF(10, 14.5), QPointF(20, 14.5));
            }
            p.end();
            Save(img, QString::number(130 + close * 2 + hover));
        }
    }
}

// Arrow 134 (15 x 18): points from the chosen slot towards the page.
void Arrow() {
    QImage img = Blank(15, 18);
    QPainter p(&img);
    // Offset 5 is 62 - 57, so the arrow continues the panel gradient at y 62.
    VerticalGradient(p, img.rect(), kPanelTop, kPanelBottom, 530 - 57, 62 - 57);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPolygonF tri;
    // The triangle points right, with its tip at x 14.5 and its base at x 4.
    tri << QPointF(14.5, 9) << QPointF(4, 2) << QPointF(4, 16);
    p.drawPolygon(tri);
    p.end();
    Save(img, "134");
}

// The file list's row buttons, 16 x 16: 145 add (a green plus), 142 remove (a red minus), 144 up
// and 143 down (blue arrows), 184 edit item (a pencil).
void ListIcons() {
    const QColor green(46, 140, 52), red(196, 44, 36), blue(40, 100, 190), pencil(214, 150, 40);
    // Each icon gets a fresh transparent 16 x 16 canvas, and the painter is ended before Save so
    // every stroke is in the file.
    auto icon = [](const QString& id, const std::function<void(QPainter&)>& draw) {
        QImage img = Blank(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        Save(img, id);
    };
    // Two 3-pixel bars crossing at the centre (8, 8).
    icon("145", [&](QPainter& p) {
        p.fillRect(QRectF(6.5, 2, 3, 12), green);
        p.fillRect(QRectF(2, 6.5, 12, 3), green);
    });
    icon("142", [&](QPainter& p) { p.fillRect(QRectF(2, 6.5, 12, 3), red); });
    // Both arrows use the same seven-point outline, mirrored top to bottom. The head's base stays
    // at y 8.
    for (const bool up : {true, false}) {
        icon(up ? "144" : "143", [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            QPolygonF arrow;
            if (up)
                arrow << QPointF(8, 1.5) << QPointF(14.5, 8) << QPointF(10.5, 8) << QPointF(10.5, 14.5)
                      << QPointF(5.5, 14.5) << QPointF(5.5, 8) << QPointF(1.5, 8);
            else
                arrow << QPointF(8, 14.5) << QPointF(14.5, 8) << QPointF(10.5, 8) << QPointF(10.5, 1.5)
                      << QPointF(5.5, 1.5) << QPointF(5.5, 8) << QPointF(1.5, 8);
            p.drawPolygon(arrow);
        });
    }
    icon("184", [&](QPainter& p) {
        // The pencil is drawn around the icon's centre and then turned 45 degrees, so its body
        // (-2, -7) to (2, 4) lies diagonally.
        p.translate(8, 8);
        p.rotate(45);
        p.setPen(QPen(QColor(90, 60, 20), 1));
        p.setBrush(pencil);
        p.drawRect(QRectF(-2, -7, 4, 11));
        p.setBrush(QColor(60, 60, 60));
        // The dark tip runs from y 4 to 7.5, below the body.
        p.drawPolygon(QPolygonF({QPointF(-2, 4), QPointF(2, 4), QPointF(0, 7.5)}));
    });
}

// Navigation label 135 x 35 at the slot's place on the panel (slot tops 49, 98, 146, 195).
void Navigation(const QString& normalId, const QString& hoverId, const QString& text, int slotTop, int glyph) {
    // Each slot yields two images, normal and hover, drawn on the same background.
    for (int hover = 0; hover < 2; ++hover) {
        QImage img = Blank(135, 35);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Continue the panel (or, for the first slot, the banner's foot) underneath.
        VerticalGradient(p, img.rect(), kPanelTop, kPanelBottom, 530 - 57, slotTop - 57);
        // Only the first slot (top 49) lies above the banner's foot at 59. Its top 10 rows are
        // repainted with the banner gradient, which row 0 enters 49 of its 59 pixels down.
        if (slotTop < 59) VerticalGradient(p, QRect(0, 0, 135, 59 - slotTop), kBannerTop, kBannerBottom, 59, slotTop);
        QRectF face(2, 3, 131, 29);
        if (hover) {
            QLinearGradient g(0, face.top(), 0, face.bottom());
            g.setColorAt(0, QColor(94, 150, 210));
            g.setColorAt(1, QColor(58, 110, 168));
            p.setPen(QPen(QColor(150, 195, 240), 1));
            p.setBrush(g);
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 40), 1));
            p.setBrush(QColor(255, 255, 255, 18));
        }
        p.drawRoundedRect(face, 5, 5);
        // A small glyph on the left: 0 pages, 1 folder, 2 gear, 3 info.
        const QColor ink = hover ? kLabelHover : kLabel;
        QRectF g(12, 9, 17, 17);
        p.setPen(QPen(ink, 1.4));
        p.setBrush(Qt::NoBrush);
        switch (glyph) {
            case 0:
                p.drawRect(QRectF(g.left() + 2, g.top(), 11, 15));
                p.drawLine(QPointF(g.left() + 5, g.top() + 5), QPointF(g.left() + 10, g.top() + 5));
                p.drawLine(QPointF(g.left() + 5, g.top() + 9), QPointF(g.left() + 10, g.top() + 9));
                break;
            case 1: {
                QPainterPath folder;
                folder.moveTo(g.left(), g.top() + 3);
                folder.lineTo(g.left() + 6, g.top() + 3);
                folder.lineTo(g.left() + 8, g.top() + 5);
                folder.lineTo(g.right(), g.top() + 5);
                folder.lineTo(g.right(), g.bottom() - 1);
                folder.lineTo(g.left(), g.bottom() - 1);
                folder.closeSubpath();
                p.drawPath(folder);
                p.drawEllipse(QPointF(g.center().x() + 1, g.center().y() + 2), 3, 3);
                break;
            }
            case 2:
                p.drawEllipse(g.center(), 5.5, 5.5);
                p.drawEllipse(g.center(), 2, 2);
                // Eight teeth, one every 45 degrees, each from radius 5.5 out to 8 around the 5.5
                // ring.
                for (int k = 0; k < 8; ++k) {
                    p.save();
                    p.translate(g.center());
                    p.rotate(45.0 * k);
                    p.drawLine(QPointF(5.5, 0), QPointF(8, 0));
                    p.restore();
                }
                break;
            default:
                p.drawEllipse(g.center(), 7.5, 7.5);
                p.drawLine(QPointF(g.center().x(), g.center().y() - 1), QPointF(g.center().x(), g.center().y() + 4));
                p.drawPoint(QPointF(g.center().x(), g.center().y() - 4));
                break;
        }
        // The text is bold only in the hover image.
        p.setFont(ChineseFont(14, hover != 0));
        p.setPen(ink);
        p.drawText(QRectF(38, 3, 95, 29), Qt::AlignLeft | Qt::AlignVCenter, text);
        p.end();
        Save(img, hover ? hoverId : normalId);
    }
}

// Application icon 128 at 16, 32 and 48 pixels: a page with a folded corner holding a picture.
void AppIcon() {
    // Each size is saved separately as 128-16, 128-32 and 128-48.
    for (int size : {16, 32, 48}) {
        QImage img = Blank(size, size);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are laid out on a 48-unit grid and scaled. At 16 pixels the factor is 1/3, so
        // the page spans x 8/3 to 40/3.
        p.scale(size / 48.0, size / 48.0);
        QPainterPath page;
        page.moveTo(8, 3);
        page.lineTo(30, 3);
        page.lineTo(40, 13);
        page.lineTo(40, 45);
        page.lineTo(8, 45);
        page.closeSubpath();
        p.setPen(QPen(kEdge, 2.5));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.setBrush(QColor(200, 215, 235));
        // The folded corner fills the notch the page outline cuts between (30, 3) and (40, 13).
        p.drawPolygon(QPolygonF({QPointF(30, 3), QPointF(30, 13), QPointF(40, 13)}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(33, 78, 128));
        p.drawRect(QRectF(13, 20, 22, 19));
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({QPointF(13, 39), QPointF(21, 27), QPointF(26, 33), QPointF(29, 29), QPointF(35, 39)}));
        p.setBrush(QColor(255, 210, 90));
        p.drawEllipse(QPointF(29.5, 24.5), 2.5, 2.5);
        p.end();
        Save(img, QStringLiteral("128-%1").arg(size));
    }
}

// Start and stop icons of the conversion buttons, 32 x 32: 141 a green disc with a white
// triangle, 146 a red disc with a white square.
void StartStopIcons() {
    for (const bool stop : {false, true}) {
        QImage img = Blank(32, 32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient disc(QPointF(12, 10), 22);
        disc.setColorAt(0, stop ? QColor(240, 110, 100) : QColor(140, 210, 110));
        disc.setColorAt(1, stop ? QColor(176, 32, 28) : QColor(46, 132, 44));
        p.setPen(QPen(stop ? QColor(120, 20, 18) : QColor(30, 92, 30), 1.2));
        p.setBrush(disc);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Stop gets a rounded 11 x 11 square. Start gets a triangle whose tip at x 23.5 sits right
        // of centre.
        if (stop) p.drawRoundedRect(QRectF(10.5, 10.5, 11, 11), 1.5, 1.5);
        else p.drawPolygon(QPolygonF({QPointF(12.5, 9), QPointF(23.5, 16), QPointF(12.5, 23)}));
        p.end();
        Save(img, stop ? QStringLiteral("146") : QStringLiteral("141"));
    }
}

void WriteQrc() {
    QFile file(g_out + "/skin.qrc");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "mkskin: cannot write skin.qrc\n");
        std::exit(1);
    }
    QTextStream out(&file);
    // With prefix /res each image becomes a resource such as :/res/139.png.
    out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/res\">\n";
    // Names appear in the order they were saved, one file element each.
    for (const QString& name : g_written) out << "  <file>" << name << "</file>\n";
    out << "</qresource>\n</RCC>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkskin OUTDIR\n");
        return 2;
    }
    // Selects Qt's offscreen platform before the QGuiApplication exists, so the tool runs with no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so OUTDIR is never read as a Qt option.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    // If the folder cannot be created, this shows up at the first Save as a write error with exit
    // status 1.
    QDir().mkpath(g_out);

    // Banner must precede CaptionButtons, and WriteQrc must come last because it lists only what
    // was saved before it.
    Banner();
    Panels();
    Edges();
    CaptionButtons();
    Arrow();
    ListIcons();
    // Slot 1 of this (JPEG) edition, then slots 2 to 4.
    Navigation("180", "181", QStringLiteral("PDF 转 JPEG"), 49, 0);
    // The slot tops follow the label comment: 49, 98, 146, 195.
    Navigation("186", "185", QStringLiteral("监视文件夹"), 98, 1);
    Navigation("164", "163", QStringLiteral("选项"), 146, 2);
    Navigation("147", "148", QStringLiteral("关于"), 195, 3);
    AppIcon();
    StartStopIcons();
    WriteQrc();
    return 0;
}
