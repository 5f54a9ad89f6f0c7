/*
 * Turns symbol names into icons by way of a fixed table that gives, for each name, an icon of the
 * desktop theme and a standard pixmap of the Qt style to use in its place. A lookup walks the
 * table, asks the theme first and hands over the style's picture as the fallback; a name that is
 * not listed yields a null icon. A second way in tries the glyph images before the table. Nothing
 * is cached or changed here, but the style is read through QApplication, so lookups belong after
 * the application object exists.
 */
#include "kit/ui/HalvexSystemSymbols.h"

#include "kit/ui/HalvexGlyphs.h"

#include <QApplication>
#include <QStyle>
#include <array>

namespace halvex {

namespace {

// One row of the table. The two pointers refer to string literals, which live as long as the
// program, so rows can be constant and nothing has to be freed.
struct Symbol {
    // Compared in full and with case: "Trash" does not find "trash", and "doc" does not match
    // "doc.text".
    const char* name;
    // Several rows may name the same theme icon. "circle" and "circle.fill" both use
    // "media-record", so they look alike when the theme has it and differ only in their fallbacks.
    const char* themeIcon; // freedesktop icon naming
    // Stored as the enum value and not as a picture, because the pixmap depends on the style in
    // use and is fetched at each lookup.
    QStyle::StandardPixmap standard;
};

// The array takes its size from its entries, so a row can be added without changing a count. The
// search runs from the top and stops at the first match, so a repeated name further down would
// never be reached. Order does not matter to the lookup, but names() returns the rows in this
// order. Keep the strings within Latin-1, since they are read through QLatin1String.
constexpr std::array symbols = {
    Symbol{"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    Symbol{"arrow.counterclockwise", "edit-undo", QStyle::SP_ArrowBack},
    Symbol{"arrow.down", "go-down", QStyle::SP_ArrowDown},
    Symbol{"arrow.down.circle", "go-down", QStyle::SP_ArrowDown},
    Symbol{"arrow.down.to.line", "go-bottom", QStyle::SP_ArrowDown},
    Symbol{"arrow.left.arrow.right", "object-flip-horizontal", QStyle::SP_BrowserReload},
    Symbol{"arrow.triangle.2.circlepath", "view-refresh", QStyle::SP_BrowserReload},
    Symbol{"arrow.up", "go-up", QStyle::SP_ArrowUp},
    Symbol{"arrow.up.arrow.down", "view-sort-ascending", QStyle::SP_ArrowUp},
    Symbol{"arrow.up.circle", "go-up", QStyle::SP_ArrowUp},
    Symbol{"arrow.up.forward.square", "document-open", QStyle::SP_DialogOpenButton},
    Symbol{"arrow.up.to.line", "go-top", QStyle::SP_ArrowUp},
    Symbol{"arrow.uturn.backward", "edit-undo", QStyle::SP_ArrowBack},
    Symbol{"bookmark", "bookmark-new", QStyle::SP_DirLinkIcon},
    Symbol{"bookmark.slash", "edit-clear", QStyle::SP_DialogDiscardButton},
    Symbol{"bubble.left.and.bubble.right", "mail-send", QStyle::SP_MessageBoxQuestion},
    Symbol{"cable.connector", "network-wired", QStyle::SP_DriveNetIcon},
    Symbol{"calendar", "x-office-calendar", QStyle::SP_FileDialogDetailedView},
    Symbol{"checkmark", "object-select", QStyle::SP_DialogApplyButton},
    Symbol{"checkmark.circle", "emblem-default", QStyle::SP_DialogApplyButton},
    Symbol{"checkmark.square", "object-select", QStyle::SP_DialogApplyButton},
    Symbol{"chevron.left", "go-previous", QStyle::SP_ArrowLeft},
    Symbol{"chevron.right", "go-next", QStyle::SP_ArrowRight},
    Symbol{"circle", "media-record", QStyle::SP_DialogNoButton},
    Symbol{"circle.fill", "media-record", QStyle::SP_DialogYesButton},
    Symbol{"clock", "document-open-recent", QStyle::SP_FileDialogDetailedView},
    Symbol{"clock.arrow.circlepath", "document-open-recent", QStyle::SP_BrowserReload},
    Symbol{"desktopcomputer", "user-desktop", QStyle::SP_DesktopIcon},
    Symbol{"display.resize", "view-fullscreen", QStyle::SP_TitleBarMaxButton},
    Symbol{"doc", "text-x-generic", QStyle::SP_FileIcon},
    Symbol{"doc.on.clipboard", "edit-paste", QStyle::SP_FileIcon},
    Symbol{"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    Symbol{"doc.plaintext", "text-x-generic", QStyle::SP_FileIcon},
    Symbol{"doc.text", "text-x-generic", QStyle::SP_FileIcon},
    Symbol{"ellipsis", "view-more", QStyle::SP_ToolBarHorizontalExtensionButton},
    Symbol{"ellipsis.circle", "view-more", QStyle::SP_ToolBarHorizontalExtensionButton},
    Symbol{"envelope", "mail-message-new", QStyle::SP_MessageBoxInformation},
    Symbol{"exclamationmark.circle", "dialog-error", QStyle::SP_MessageBoxCritical},
    Symbol{"exclamationmark.shield", "security-low", QStyle::SP_MessageBoxWarning},
    Symbol{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    Symbol{"eye", "document-print-preview", QStyle::SP_FileDialogContentsView},
    Symbol{"folder", "folder", QStyle::SP_DirIcon},
    Symbol{"folder.badge.gearshape", "folder-saved-search", QStyle::SP_DirIcon},
    Symbol{"folder.badge.plus", "folder-new", QStyle::SP_FileDialogNewFolder},
    Symbol{"folder.fill", "folder", QStyle::SP_DirIcon},
    Symbol{"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    Symbol{"globe", "web-browser", QStyle::SP_DriveNetIcon},
    Symbol{"hand.raised", "security-medium", QStyle::SP_MessageBoxInformation},
    Symbol{"house", "user-home", QStyle::SP_DirHomeIcon},
    Symbol{"icloud.and.arrow.up", "go-up", QStyle::SP_ArrowUp},
    Symbol{"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    Symbol{"internaldrive", "drive-harddisk", QStyle::SP_DriveHDIcon},
    Symbol{"key", "dialog-password", QStyle::SP_DialogOkButton},
    Symbol{"key.slash", "dialog-password", QStyle::SP_DialogDiscardButton},
    Symbol{"ladybug", "applications-development", QStyle::SP_MessageBoxWarning},
    Symbol{"laptopcomputer", "computer", QStyle::SP_ComputerIcon},
    Symbol{"line.3.horizontal", "open-menu", QStyle::SP_TitleBarMenuButton},
    Symbol{"link", "insert-link", QStyle::SP_FileLinkIcon},
    Symbol{"list.bullet", "view-list", QStyle::SP_FileDialogListView},
    Symbol{"list.bullet.rectangle", "view-list", QStyle::SP_FileDialogListView},
    Symbol{"lock", "changes-prevent", QStyle::SP_MessageBoxInformation},
    Symbol{"lock.open", "changes-allow", QStyle::SP_DialogNoButton},
    Symbol{"lock.shield", "security-high", QStyle::SP_MessageBoxInformation},
    Symbol{"lock.shield.fill", "security-high", QStyle::SP_MessageBoxInformation},
    Symbol{"macwindow.badge.plus", "window-new", QStyle::SP_TitleBarNormalButton},
    Symbol{"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    Symbol{"minus", "list-remove", QStyle::SP_DialogNoButton},
    Symbol{"network", "network-workgroup", QStyle::SP_DriveNetIcon},
    Symbol{"pause.circle", "media-playback-pause", QStyle::SP_MediaPause},
    Symbol{"pause.fill", "media-playback-pause", QStyle::SP_MediaPause},
    Symbol{"pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    Symbol{"person", "avatar-default", QStyle::SP_DirHomeIcon},
    Symbol{"person.2", "system-users", QStyle::SP_DirHomeIcon},
    Symbol{"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
    Symbol{"person.crop.circle.badge.minus", "avatar-default", QStyle::SP_DialogDiscardButton},
    Symbol{"person.crop.circle.badge.plus", "contact-new", QStyle::SP_DialogYesButton},
    Symbol{"play.circle", "media-playback-start", QStyle::SP_MediaPlay},
    Symbol{"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
    Symbol{"plus", "list-add", QStyle::SP_DialogYesButton},
    Symbol{"plus.square.on.square", "edit-copy", QStyle::SP_FileIcon},
    Symbol{"powerplug", "network-wired", QStyle::SP_DriveNetIcon},
    Symbol{"questionmark.circle", "help-browser", QStyle::SP_DialogHelpButton},
    Symbol{"rectangle.split.2x1", "view-dual", QStyle::SP_FileDialogListView},
    Symbol{"server.rack", "network-server", QStyle::SP_DriveNetIcon},
    Symbol{"sidebar.left", "sidebar-show", QStyle::SP_FileDialogListView},
    Symbol{"sidebar.right", "sidebar-show-right", QStyle::SP_FileDialogInfoView},
    Symbol{"square", "checkbox", QStyle::SP_DialogNoButton},
    Symbol{"square.and.arrow.down", "document-save", QStyle::SP_DialogSaveButton},
    Symbol{"square.and.arrow.up", "document-send", QStyle::SP_ArrowUp},
    Symbol{"square.and.pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    Symbol{"speedometer", "network-transmit-receive", QStyle::SP_MediaSeekForward},
    Symbol{"square.grid.2x2", "view-grid", QStyle::SP_FileDialogContentsView},
    Symbol{"star", "emblem-favorite", QStyle::SP_DialogYesButton},
    Symbol{"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    Symbol{"trash", "user-trash", QStyle::SP_TrashIcon},
    Symbol{"wifi.slash", "network-offline", QStyle::SP_MessageBoxWarning},
    Symbol{"xmark", "window-close", QStyle::SP_DialogCloseButton},
    Symbol{"xmark.circle", "window-close", QStyle::SP_DialogCancelButton},
};

} // namespace

// For "trash" this asks the theme for "user-trash" and uses the style's SP_TrashIcon if the theme
// has no such icon. The fallback is an ordinary argument, so the style is asked for its icon on
// every match, even when the theme's own is then used.
QIcon HalvexSystemSymbols::icon(const QString& symbolName) {
    for (const Symbol& symbol : symbols)
        if (symbolName == QLatin1String(symbol.name))
            return QIcon::fromTheme(QLatin1String(symbol.themeIcon),
                                    QApplication::style()->standardIcon(symbol.standard));
    // An unknown name gives a null icon and no error. Callers that need a picture have to test
    // isNull(), as the support window does for its envelope before turning to the application's
    // icon.
    return {};
}

// Builds a new list on each call, straight from the table, so every name in it is one that icon()
// finds. It does not cover names that only the glyph images know.
QStringList HalvexSystemSymbols::names() {
    QStringList result;
    for (const Symbol& symbol : symbols)
        result.append(QLatin1String(symbol.name));
    return result;
}

// The glyph wins whenever there is one, even for a name that the table also lists. The result is
// null only when neither source has a picture for the name.
QIcon HalvexSystemSymbols::glyphOrSymbol(const QString& symbolName, int pointSize) {
    // pointSize matters only for the glyph. The icon from the table is returned without it, so its
    // size is settled when the caller asks the icon for a pixmap.
    const QIcon glyph = HalvexGlyphs::image(symbolName, pointSize);
    return glyph.isNull() ? icon(symbolName) : glyph;
}

} // namespace halvex
