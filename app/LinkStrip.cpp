/*
 * Lays out a row of links, one space-width apart, and reacts to the mouse over them. linkRect
 * computes each link's box from the current font, and every other method builds on it: paintEvent
 * draws at each box's left edge, and linkAt hit-tests by scanning the boxes. mouseMoveEvent and
 * leaveEvent funnel into setHovered, whose m_hovered decides colour, underline and cursor. A left
 * press on a link hands its address to the opener.
 */
#include "LinkStrip.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace lanzhou {

LinkStrip::LinkStrip(QVector<Link> links, std::function<void(const QUrl&)> open, QWidget* parent)
    : QWidget(parent), m_links(std::move(links)), m_open(std::move(open)) {
    setFont(QFont(QStringLiteral("宋体"), 9));
    setMouseTracking(true);
}

// Boxes are laid out left to right, with x advancing by each link's width plus one space. With
// widths 40 and 50 and a 4-pixel space, link 1 starts at x = 44. An index outside the list yields
// an empty QRect, which contains no point.
QRect LinkStrip::linkRect(int index) const {
    const QFontMetrics metrics(font());
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    int x = 0;
    for (int i = 0; i < m_links.size(); ++i) {
        const int width = metrics.horizontalAdvance(m_links[i].text);
        if (i == index)
            return QRect(x, 0, width, height());
        x += width + space;
    }
    return QRect();
}

int LinkStrip::linkAt(const QPoint& point) const {
    for (int i = 0; i < m_links.size(); ++i)
        if (linkRect(i).contains(point))
            return i;
    return -1;
}

void LinkStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // Centres the text's ascent and descent within the widget's height, which gives one shared
    // baseline for every link.
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    for (int i = 0; i < m_links.size(); ++i) {
        QFont linkFont = font();
        linkFont.setUnderline(i == m_hovered);
        painter.setFont(linkFont);
        painter.setPen(i == m_hovered ? QColor(0xff, 0, 0) : QColor(0, 0, 0xff));
        painter.drawText(linkRect(i).left(), baseline, m_links[i].text);
    }
}

void LinkStrip::mouseMoveEvent(QMouseEvent* event) {
    setHovered(linkAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void LinkStrip::mousePressEvent(QMouseEvent* event) {
    const int index = linkAt(event->position().toPoint());
    // Only a left press on a link opens it, and it does so before the base handler runs; any other
    // press only reaches QWidget.
    if (event->button() == Qt::LeftButton && index >= 0 && m_open)
        m_open(m_links[index].address);
    QWidget::mousePressEvent(event);
}

void LinkStrip::leaveEvent(QEvent* event) {
    setHovered(-1);
    QWidget::leaveEvent(event);
}

// Returning early on an unchanged index stops each pointer move within one link from resetting the
// cursor and repainting.
void LinkStrip::setHovered(int index) {
    if (index == m_hovered)
        return;
    m_hovered = index;
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

} // namespace lanzhou
