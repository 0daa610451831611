#pragma once

#include <QHash>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QTimer>

class QAbstractItemView;

namespace velmora
{

class ThumbnailService;

// The preview's lines with a small picture of each line's source file
// (Qt::DecorationRole), asked for only as a view asks for the line, so only
// lines on screen are made, and those of the next page ahead of them, after
// them. Requests of lines scrolled away are dropped.
class PreviewThumbnails : public QIdentityProxyModel
{
    Q_OBJECT
public:
    // `side`: the pictures' longest side in pixels.
    PreviewThumbnails(ThumbnailService &service, int side, QObject *parent = nullptr);
    ~PreviewThumbnails() override;

    // The view showing the lines: its icon size is set, and when it scrolls,
    // pictures waiting for lines no longer on screen are dropped.
    void watch(QAbstractItemView *view);

    QVariant data(const QModelIndex &index, int role) const override;

private:
    void pictureReady(const QString &path, int side);
    void dropUnseen();

    QString sourceOf(int row) const;

    ThumbnailService &m_service;
    int m_side;
    // Lines below one on screen whose pictures are asked for ahead.
    static constexpr int kAhead = 8;
    // The rows a view asked pictures for, by source path, since the lines
    // changed: those that are told when a picture comes (a row not asked for
    // yet asks when it shows). Kept to the rows on screen as the view scrolls.
    mutable QHash<QString, QList<int>> m_rowsOf;
    QPointer<QAbstractItemView> m_view;
    QTimer m_prune;
};

} // namespace velmora
