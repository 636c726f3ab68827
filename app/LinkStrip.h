#pragma once

#include <QString>
#include <QUrl>
#include <QVector>
#include <QWidget>
#include <functional>

namespace lanzhou {

/// One line of links separated by single spaces: blue and plain, red and underlined under the
/// pointer; a click hands the link's address to the opener.
class LinkStrip : public QWidget {
    Q_OBJECT

public:
    /// One link: its text and its address.
    struct Link {
        QString text;
        QUrl address;
    };

    /// A strip showing `links`; a click calls `open` with the clicked link's address.
    LinkStrip(QVector<Link> links, std::function<void(const QUrl&)> open, QWidget* parent);

    /// Index of the link under `point` (widget coordinates), or -1.
    int linkAt(const QPoint& point) const;
    /// Index of the link under the pointer, or -1.
    int hoveredLink() const { return m_hovered; }
    /// The links shown.
    const QVector<Link>& links() const { return m_links; }
    /// The area link `index` takes, in widget coordinates.
    QRect linkRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(int index);

    QVector<Link> m_links;
    std::function<void(const QUrl&)> m_open;
    int m_hovered = -1;
};

} // namespace lanzhou
