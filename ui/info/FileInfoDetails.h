#pragma once

#include "workspace/FileInfoRequest.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

// What a Get Info panel shows and where it first appears, apart from any
// widget: the panel builds itself from these.
namespace tervalane::FileInfoDetails {

struct Detail {
    QString label;
    QString value;
    friend bool operator==(const Detail&, const Detail&) = default;
};

// The rows in panel order: Server (server rows), Location, Size, Created
// (when known), Modified, Owner, Group and Permissions (when known).
std::vector<Detail> details(const FileInfoRequest& request);
// The modification date is the approximate one of a server's LIST line: the
// row is a server entry without an acceptable MLSD "modify" fact.
bool approximateDate(const FileRow& row);
// A date with a medium date and a long time style, in the user's locale and
// time zone.
QString dateText(Date date);

// Where a new panel of the given size goes: centred on the owner's frame,
// kept inside the bounds (the owner screen's available area, else the
// owner's frame); when it is larger than them its top and right edges stay
// inside.
QPoint placement(const QRect& owner, const std::optional<QRect>& screen, const QSize& panel);

} // namespace tervalane::FileInfoDetails
