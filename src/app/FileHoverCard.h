#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "rename/NamingOptions.h"

class QAbstractItemView;
class QLabel;

namespace velmora
{

class ThumbnailService;

// What the card of one file says, as rich text: its name, the values of the
// selected tags in their order, and the new name it would get with `options`
// (the characters no file system takes replaced when they say so; what a
// memory card refuses besides, the preview says); a file whose TagDump is not
// read yet (`tagDump` nullopt) is said to be so.
QString FileCardText(const QString &path, const QStringList &selectedTags,
                     const std::optional<QString> &tagDump, const NamingOptions &options);

// A card shown while the pointer rests on an entry of a file list: the file's
// thumbnail (its type's icon until the thumbnail is made) beside FileCardText.
// The view's own tooltip stays for the space below the entries.
class FileHoverCard : public QFrame
{
    Q_OBJECT
public:
    // The path and the text of the entry in `row`; nullopt for no card.
    struct Content {
        QString path;
        QString text;
    };
    using Describe = std::function<std::optional<Content>(int row)>;

    // Watches `view`'s entries; the card is a window of its own above `view`.
    FileHoverCard(QAbstractItemView &view, ThumbnailService &thumbnails, Describe describe);
    ~FileHoverCard() override;

    // The file the card is about ("" while hidden), its text, and whether its
    // picture is the file's thumbnail (not the placeholder).
    QString path() const { return isVisible() ? m_path : QString(); }
    QString text() const;
    bool showsThumbnail() const { return m_showsThumbnail; }
    const QLabel *picture() const { return m_picture; }

    static constexpr int kSide = 128;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFor(int row, const QPoint &globalPos);
    void showPicture();
    void pictureReady(const QString &path, int side);
    void place(const QPoint &globalPos);

    QPointer<QAbstractItemView> m_view;
    ThumbnailService &m_thumbnails;
    Describe m_describe;
    QLabel *m_picture = nullptr;
    QLabel *m_text = nullptr;
    QString m_path;
    int m_row = -1;
    bool m_showsThumbnail = false;
};

} // namespace velmora
