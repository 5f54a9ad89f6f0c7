#pragma once

#include <QStyledItemDelegate>

namespace tervalane {

// A Sites list row: the server symbol, the name in semibold and the
// subtitle below it, both on one line.
class SiteRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The subtitle of a row's site.
    static constexpr int subtitleRole = Qt::UserRole + 1;
    // The site's id text.
    static constexpr int idRole = Qt::UserRole + 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tervalane
