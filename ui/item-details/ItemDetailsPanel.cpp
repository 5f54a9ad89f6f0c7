/*
 * Draws the inspector and turns its buttons into signals. update works out the content afresh,
 * compares it with what was last drawn and rebuilds the widgets only on a difference. A click does
 * not rely on the drawn state: it goes through press, which evaluates the workspace again and runs
 * the action only if the same rows are still selected and the button is still enabled. content_ is
 * the link between the two, as it always describes the widgets on screen.
 */
#include "ui/item-details/ItemDetailsPanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

// Starts from the widget's own font, so headings keep its family and size and differ only in
// weight.
QFont headlineFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setBold(true);
    return font;
}

// The label has no parent yet; it gets one when its layout is installed on a widget. The same
// holds for the other helpers that make widgets here.
QLabel* secondary(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// A value the user can select and copy, wrapping, with itself as tool tip.
QLabel* selectable(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text is set explicitly because names and paths are arbitrary: by default the label
    // would interpret one that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    label->setToolTip(text);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Lays out one row per detail, label on the left and value on the right. Each value is named after
// its label, as in inspector.Size, so labels have to stay unique across the details and sharing
// grids, which share one panel.
QGridLayout* detailGrid(const std::vector<ItemDetailsContent::Detail>& details) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const ItemDetailsContent::Detail& detail : details) {
        QLabel* label = secondary(detail.label);
        // Undoes the wrapping set by secondary, so that a label stays on one line and only the
        // value wraps.
        label->setWordWrap(false);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        QLabel* value = selectable(detail.value);
        value->setObjectName(QStringLiteral("inspector.") + detail.label);
        if (detail.monospaced)
            value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    }
    // Spare width goes to the values, and the label column stays as narrow as its longest label.
    grid->setColumnStretch(1, 1);
    return grid;
}

// Tries the exact type icon, then the generic one for its family, then the style's own file or
// folder icon, so a theme that lacks both names still gives a picture.
QIcon iconFor(const ItemDetailsContent& content, const QStyle& style) {
    QIcon icon = QIcon::fromTheme(content.iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(content.genericIconName);
    if (icon.isNull())
        icon = style.standardIcon(content.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return icon;
}

// Applies the enabled flag only. Whether the button is shown at all is decided by the caller,
// which makes it only when the optional state is present.
QPushButton* button(const QString& objectName, const QString& title,
                    const ItemDetailsContent::Button& state, const QString& themeIcon = {}) {
    auto* pushButton = new QPushButton(title);
    pushButton->setObjectName(objectName);
    pushButton->setEnabled(state.enabled);
    if (!themeIcon.isEmpty())
        pushButton->setIcon(QIcon::fromTheme(themeIcon));
    return pushButton;
}

} // namespace

ItemDetailsPanel::ItemDetailsPanel(WorkspaceModel& model, std::function<bool()> canChangeRemoteFiles,
                               QWidget* parent)
    : QWidget(parent), model_(model), canChangeRemoteFiles_(std::move(canChangeRemoteFiles)) {
    setObjectName(QStringLiteral("inspector.content"));
    // The layout has to exist before the update call below, because rebuild fetches it from the
    // widget and uses it unchecked.
    new QVBoxLayout(this);
    // This is the panel's own update, which hides the repaint function of QWidget. It calls
    // canChangeRemoteFiles, so that function has to be callable during construction.
    update();
}

// Hands back the rows together with the content made from them, so a caller that acts on the rows
// acts on exactly what the content describes.
ItemDetailsContent ItemDetailsPanel::evaluate(std::vector<FileRow>& rows) {
    rows = model_.inspectedRows();
    return itemDetailsContent(model_, rows, canChangeRemoteFiles_());
}

void ItemDetailsPanel::update() {
    std::vector<FileRow> rows;
    ItemDetailsContent now = evaluate(rows);
    // Skipping an equal content keeps the widgets, and with them the focus and any text the user
    // has selected. built_ is needed for the first call: an empty selection in the remote pane
    // equals the default content_, and without the flag the panel would stay blank.
    if (built_ && now == content_)
        return;
    content_ = std::move(now);
    built_ = true;
    rebuild();
}

// Replaces everything from content_, which has to be set beforehand. The old body is taken out
// first, then the header and the part for the current layout are built into a new one.
void ItemDetailsPanel::rebuild() {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = outer->takeAt(0)) {
        // Later: a button of it may be the one being pressed.
        if (QWidget* widget = item->widget()) {
            // Detached now although it is deleted later, so a search by object name in the panel
            // no longer finds the old widgets beside the new ones.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
    // Each part is its own widget, so the whole content goes at once.
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Inspector"));
    title->setFont(headlineFont(*title));
    header->addWidget(title);
    header->addStretch(1);
    auto* hide = new QToolButton;
    hide->setObjectName(QStringLiteral("inspector.hide"));
    hide->setAutoRaise(true);
    hide->setIcon(QIcon::fromTheme(QStringLiteral("view-right-close"),
                                   style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    hide->setToolTip(QStringLiteral("Hide Inspector"));
    hide->setAccessibleName(QStringLiteral("Hide Inspector"));
    // Only the model is told; nothing here hides the panel itself.
    connect(hide, &QToolButton::clicked, this, [this] { model_.setShowInspector(false); });
    header->addWidget(hide);
    stack->addLayout(header);

    switch (content_.layout) {
    case ItemDetailsContent::Layout::noSelection: {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("inspector.noSelection"));
        auto* column = new QVBoxLayout(empty);
        auto* icon = new QLabel;
        icon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                         style()->standardIcon(QStyle::SP_MessageBoxInformation))
                            .pixmap(32, 32));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        auto* heading = new QLabel(QStringLiteral("No Selection"));
        heading->setFont(headlineFont(*heading));
        heading->setAlignment(Qt::AlignCenter);
        column->addWidget(heading);
        QLabel* description =
            secondary(QStringLiteral("Select a file or folder to see its details."));
        description->setAlignment(Qt::AlignCenter);
        column->addWidget(description);
        stack->addWidget(empty);
        break;
    }
    case ItemDetailsContent::Layout::oneItem:
        buildOne(*stack);
        break;
    case ItemDetailsContent::Layout::severalItems:
        buildSeveral(*stack);
        break;
    }
    // Takes up the spare height, so short content stays at the top.
    stack->addStretch(1);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body);
}

// Fills the stack for a single row: identity, details with the path, sharing, then the buttons
// that content_ offers. The handlers read rows.front(), which is valid because press returns early
// when no rows are selected.
void ItemDetailsPanel::buildOne(QVBoxLayout& stack) {
    auto* identity = new QHBoxLayout;
    identity->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("inspector.icon"));
    icon->setPixmap(iconFor(content_, *style()).pixmap(44, 44));
    icon->setFixedSize(44, 44);
    identity->addWidget(icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel* name = selectable(content_.name);
    name->setObjectName(QStringLiteral("inspector.name"));
    name->setFont(headlineFont(*name));
    names->addWidget(name);
    QLabel* kind = secondary(content_.kind);
    kind->setObjectName(QStringLiteral("inspector.kind"));
    names->addWidget(kind);
    identity->addLayout(names, 1);
    stack.addLayout(identity);
    stack.addWidget(divider());

    auto* details = new QVBoxLayout;
    details->setSpacing(9);
    details->addLayout(detailGrid(content_.details));
    details->addWidget(secondary(QStringLiteral("Location")));
    QLabel* location = selectable(content_.location);
    location->setObjectName(QStringLiteral("inspector.location"));
    details->addWidget(location);
    QPushButton* copy = button(QStringLiteral("inspector.copyPath"), QStringLiteral("Copy Path"),
                               ItemDetailsContent::Button{true});
    connect(copy, &QPushButton::clicked, this, [this] {
        // Copying a path depends on no state of the server, so the button is given as enabled and
        // only the check for an unchanged selection remains.
        press([](const ItemDetailsContent&) { return ItemDetailsContent::Button{true}; },
              [this](const std::vector<FileRow>& rows) {
                  // Using the drawn pane is right here, as press has just found it equal to the
                  // current one.
                  emit copyPathPressed(rows.front(), content_.pane);
              });
    });
    details->addWidget(copy, 0, Qt::AlignLeft);
    if (content_.approximateDate)
        details->addWidget(secondary(QStringLiteral("Server date is approximate.")));
    stack.addLayout(details);
    stack.addWidget(divider());

    auto* sharing = new QVBoxLayout;
    sharing->setSpacing(9);
    auto* title = new QLabel(QStringLiteral("Sharing & Permissions"));
    title->setFont(headlineFont(*title));
    sharing->addWidget(title);
    sharing->addLayout(detailGrid(content_.sharing));
    if (content_.permissionsNotReported)
        sharing->addWidget(secondary(QStringLiteral("Permissions not reported.")));
    if (content_.editPermissions) {
        QPushButton* edit = button(QStringLiteral("inspector.editPermissions"),
                                   QStringLiteral("Edit Permissions…"), *content_.editPermissions);
        connect(edit, &QPushButton::clicked, this, [this] {
            // The state is read from the fresh content, not from the one drawn: if file commands
            // were barred after the button was built, the click does nothing.
            press([](const ItemDetailsContent& now) { return now.editPermissions; },
                  [this](const std::vector<FileRow>& rows) {
                      // The entry is known to be set, because press requires editPermissions and
                      // that is offered only for rows with an entry.
                      emit editPermissionsPressed({*rows.front().remoteEntry});
                  });
        });
        sharing->addWidget(edit, 0, Qt::AlignLeft);
    }
    stack.addLayout(sharing);
    stack.addWidget(divider());

    if (content_.preview) {
        QPushButton* preview =
            button(QStringLiteral("inspector.preview"), QStringLiteral("Preview"),
                   *content_.preview, QStringLiteral("view-preview"));
        connect(preview, &QPushButton::clicked, this, [this] {
            press([](const ItemDetailsContent& now) { return now.preview; },
                  [this](const std::vector<FileRow>& rows) {
                      emit previewPressed(rows.front(), content_.pane);
                  });
        });
        stack.addWidget(preview, 0, Qt::AlignLeft);
    }
    if (content_.editWith) {
        QPushButton* edit =
            button(QStringLiteral("inspector.editWith"), QStringLiteral("Edit With…"),
                   *content_.editWith, QStringLiteral("document-edit"));
        connect(edit, &QPushButton::clicked, this, [this] {
            // No pane is passed on, since this button is offered for remote files only.
            press([](const ItemDetailsContent& now) { return now.editWith; },
                  [this](const std::vector<FileRow>& rows) { emit editWithPressed(rows.front()); });
        });
        stack.addWidget(edit, 0, Qt::AlignLeft);
    }
}

// Shows the count and, if the whole selection allows it, one button. Details are not merged; the
// text asks for a single item instead.
void ItemDetailsPanel::buildSeveral(QVBoxLayout& stack) {
    auto* count = new QLabel(content_.countTitle);
    count->setObjectName(QStringLiteral("inspector.count"));
    count->setFont(headlineFont(*count));
    stack.addWidget(count);
    stack.addWidget(secondary(QStringLiteral("Select one item for its details.")));
    if (content_.editPermissions) {
        QPushButton* edit = button(QStringLiteral("inspector.editPermissions"),
                                   QStringLiteral("Edit Permissions…"), *content_.editPermissions);
        connect(edit, &QPushButton::clicked, this, [this] {
            press([](const ItemDetailsContent& now) { return now.editPermissions; },
                  [this](const std::vector<FileRow>& rows) {
                      // Collected from the fresh rows in their order. Dereferencing is valid for
                      // each of them, as the button is offered only when all rows have an entry.
                      std::vector<RemoteEntry> entries;
                      for (const FileRow& row : rows)
                          entries.push_back(*row.remoteEntry);
                      emit editPermissionsPressed(entries);
                  });
        });
        stack.addWidget(edit, 0, Qt::AlignLeft);
    }
}

void ItemDetailsPanel::press(
    const std::function<std::optional<ItemDetailsContent::Button>(const ItemDetailsContent&)>& button,
    const std::function<void(const std::vector<FileRow>&)>& action) {
    std::vector<FileRow> rows;
    const ItemDetailsContent now = evaluate(rows);
    const std::optional<ItemDetailsContent::Button> state = button(now);
    // The ids are compared as a list, so the same rows in another order also count as a change.
    // state has to be tested before it is dereferenced.
    if (rows.empty() || now.rowIDs != content_.rowIDs || now.pane != content_.pane || !state ||
        !state->enabled)
        return;
    action(rows);
}

} // namespace tervalane
