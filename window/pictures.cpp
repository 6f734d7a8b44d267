// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>
#include <numbers>

namespace pictures {
namespace {

// A transparent pixmap of `size` x `size` pixels painted by `draw`.
QPixmap Paint(int size, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined, so it must be cleared before shapes with transparent
    // surroundings are drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter has to let go of the pixmap before it is returned.
    p.end();
    return pixmap;
}

// The lamp's socket: a dark bezel that both lamps share.
void DrawSocket(QPainter& p) {
    // The gradient's centre lies up and left of the circle's centre (16, 16), so light seems to
    // fall from there. The offset is 5 and the circle's radius 12, so the far rim lies 17 away,
    // past the gradient's 16, and gets the full dark colour.
    QRadialGradient bezel(QPointF(13, 12), 16);
    bezel.setColorAt(0, QColor(120, 120, 120));
    bezel.setColorAt(1, QColor(40, 40, 40));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(bezel);
    p.drawEllipse(QPointF(16, 16), 12, 12);
}

}  // namespace

QPixmap LampOff() {
    return Paint(32, [](QPainter& p) {
        DrawSocket(p);
        // The dark glass and a white ring around it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 78, 74));
        p.drawEllipse(QPointF(16, 16), 8, 8);
        // A 2.5 wide pen on radius 8.5 covers 7.25 to 9.75, which hides the edge of the glass at 8
        // and leaves the bezel visible outside.
        p.setPen(QPen(Qt::white, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 8.5, 8.5);
    });
}

QPixmap LampOn() {
    return Paint(32, [](QPainter& p) {
        // Rays between the bezel and the picture's edge.
        p.setPen(QPen(QColor(255, 60, 30), 2, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            // Eight rays 45 degrees apart, turned by 22.5 so that none is horizontal or vertical.
            // The first runs from about (27.5, 20.8) to (29.9, 21.7). The round cap adds 1 to the
            // outer radius of 15, just reaching the picture's edge at 16.
            const double a = i * std::numbers::pi / 4 + std::numbers::pi / 8;
            const double c = std::cos(a);
            const double s = std::sin(a);
            p.drawLine(QPointF(16 + 12.5 * c, 16 + 12.5 * s), QPointF(16 + 15 * c, 16 + 15 * s));
        }
        // Drawn after the rays so that the bezel, whose outline ends at radius 12.5, covers their
        // rounded inner ends.
        DrawSocket(p);
        // The lit glass: bright centre fading to deep red.
        QRadialGradient glow(QPointF(14, 13), 10);
        glow.setColorAt(0, QColor(255, 235, 220));
        glow.setColorAt(0.35, QColor(255, 70, 50));
        glow.setColorAt(1, QColor(190, 0, 0));
        p.setPen(QPen(QColor(255, 120, 100), 1.5));
        p.setBrush(glow);
        p.drawEllipse(QPointF(16, 16), 9, 9);
    });
}

QPixmap PinSide() {
    return Paint(16, [](QPainter& p) {
        // The needle points left; the body and the head follow to the right.
        p.setPen(QPen(QColor(90, 90, 90), 1.2, Qt::SolidLine, Qt::FlatCap));
        // The needle runs to x = 7 while the body starts at 6.5, so the body drawn later covers
        // the joint.
        p.drawLine(QPointF(1, 8), QPointF(7, 8));
        QLinearGradient metal(0, 5, 0, 11);
        metal.setColorAt(0, QColor(230, 230, 230));
        metal.setColorAt(1, QColor(120, 120, 120));
        p.setPen(QPen(QColor(70, 70, 70), 0.8));
        p.setBrush(metal);
        p.drawRect(QRectF(6.5, 6, 3.5, 4));
        QLinearGradient head(0, 2, 0, 14);
        head.setColorAt(0, QColor(255, 110, 110));
        head.setColorAt(1, QColor(160, 0, 0));
        p.setPen(QPen(QColor(110, 0, 0), 0.8));
        p.setBrush(head);
        // The head's two slabs meet at x = 12.8, and both are centred on y = 8 like the needle and
        // the body (2.5 + 11 / 2 and 5 + 6 / 2).
        p.drawRoundedRect(QRectF(10, 2.5, 2.8, 11), 1, 1);
        p.drawRoundedRect(QRectF(12.8, 5, 2.2, 6), 0.8, 0.8);
    });
}

QPixmap PinPressed() {
    return Paint(16, [](QPainter& p) {
        // The round head seen from above, with a highlight and its shadow.
        p.setPen(Qt::NoPen);
        // The shadow is the head's circle moved by one pixel right and down. It is drawn first, so
        // only a translucent rim shows at the lower right.
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawEllipse(QPointF(9, 9), 6, 6);
        QRadialGradient head(QPointF(6.5, 6), 8);
        head.setColorAt(0, QColor(255, 170, 170));
        head.setColorAt(0.4, QColor(230, 30, 30));
        head.setColorAt(1, QColor(140, 0, 0));
        p.setPen(QPen(QColor(110, 0, 0), 0.8));
        p.setBrush(head);
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 180));
        p.drawEllipse(QPointF(6, 5.5), 1.6, 1.2);
    });
}

QPixmap ExitGlyph() {
    return Paint(16, [](QPainter& p) {
        QLinearGradient face(0, 1, 0, 15);
        face.setColorAt(0, QColor(240, 60, 50));
        face.setColorAt(1, QColor(170, 0, 0));
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(face);
        // With a pen 1 wide, the outline's outer edges fall on 1 and 15, whole pixels, which keeps
        // the straight sides sharp.
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        // The power symbol: a ring open at the top and a bar through the gap.
        QPen white(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(white);
        p.setBrush(Qt::NoBrush);
        const QRectF ring(4, 4.5, 8, 8);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 120 and spanning 300 ends at 420, that is 60 degrees, so the gap lies
        // between 60 and 120, centred on the top.
        p.drawArc(ring, 120 * 16, 300 * 16);
        p.drawLine(QPointF(8, 3.2), QPointF(8, 8));
    });
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is painted from the shapes themselves instead of being resized from one picture,
    // so edges stay smooth at every size.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(Paint(size, [size](QPainter& p) {
            // All coordinates below are on a 64 x 64 grid: the factor is 0.25 for 16 pixels and 4
            // for 256. The divisor must be floating-point, since an integer division would give 0
            // for sizes under 64.
            p.scale(size / 64.0, size / 64.0);
            // A rounded tile with a nine-pin serial connector on it.
            QLinearGradient tile(0, 0, 0, 64);
            tile.setColorAt(0, QColor(40, 170, 110));
            tile.setColorAt(1, QColor(10, 100, 70));
            p.setPen(Qt::NoPen);
            p.setBrush(tile);
            p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

            // The connector's outline is a trapezoid, 48 units wide at the top and 36 at the
            // bottom, centred on x = 32.
            QPainterPath shell;
            shell.moveTo(8, 20);
            shell.lineTo(56, 20);
            shell.lineTo(50, 44);
            shell.lineTo(14, 44);
            shell.closeSubpath();
            QLinearGradient metal(0, 20, 0, 44);
            metal.setColorAt(0, QColor(245, 245, 245));
            metal.setColorAt(1, QColor(160, 170, 175));
            p.setPen(QPen(QColor(30, 50, 45), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(metal);
            p.drawPath(shell);

            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 40, 40));
            // Five pins at x = 16 to 48, then four at 20 to 44. The half-step shift puts the lower
            // pins between the upper ones and keeps both rows centred on 32.
            for (int i = 0; i < 5; ++i) {
                p.drawEllipse(QPointF(16 + i * 8, 28), 2.6, 2.6);
            }
            for (int i = 0; i < 4; ++i) {
                p.drawEllipse(QPointF(20 + i * 8, 37), 2.6, 2.6);
            }
            // A small data spark above the connector.
            p.setBrush(QColor(255, 220, 60));
            // The zigzag stays between y = 6 and 18, clear of the connector's outline, which
            // begins at 19.
            QPainterPath spark;
            spark.moveTo(30, 6);
            spark.lineTo(38, 6);
            spark.lineTo(34, 12);
            spark.lineTo(40, 12);
            spark.lineTo(28, 18);
            spark.lineTo(32, 13);
            spark.lineTo(27, 13);
            spark.closeSubpath();
            p.drawPath(spark);
        }));
    }
    return icon;
}

}  // namespace pictures
