/*
 * Qt widgets that stand in for the platform's dialog controls. windowText and setWindowText pick
 * the text property by the widget's type, keeping "\r\n" line ends on the caller's side and "\n"
 * on Qt's side. The edit, log and address widgets reshape typing and the read-only look, and the
 * combo keeps its own selection apart from the typed text. The panel buffers drawing in an image,
 * and the check box, link and group box paint themselves.
 */
#include "framework/widgets.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWindow>

namespace fw {

namespace {
// A read-only edit shows the dialog's face colour behind its text, as the
// platform draws it, so that it does not look editable.
void showReadOnly(QWidget* edit, bool readOnly) {
    // The Base colour comes from the application's usual palette for this widget, not from the
    // current one, so turning read-only off puts back the usual Base rather than keeping the face
    // colour.
    QPalette p = edit->palette();
    const QPalette usual = QApplication::palette(edit);
    p.setColor(QPalette::Base, usual.color(readOnly ? QPalette::Window : QPalette::Base));
    edit->setPalette(p);
}

// "a\r\nb" becomes "a\nb"; a lone "\n" stays as it is.
QString toDisplay(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }
// Collapsing first stops an existing "\r\n" from becoming "\r\r\n": "a\nb\r\nc" gives
// "a\r\nb\r\nc".
QString fromDisplay(QString text) {
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1String("\n"), QLatin1String("\r\n"));
}
}  // namespace

// The casts are tried in a fixed order, so the first matching base class decides. Combos give the
// edit field's text, and plain-text edits give "\r\n" line ends. A null widget, or a widget of no
// known kind that is not a window, gives an empty string.
QString windowText(const QWidget* widget) {
    if (!widget) return QString();
    if (auto* ip = dynamic_cast<const IpAddressWidget*>(widget)) return ip->text();
    if (auto* combo = dynamic_cast<const QComboBox*>(widget)) return combo->currentText();
    if (auto* edit = dynamic_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* log = dynamic_cast<const QPlainTextEdit*>(widget)) {
        return fromDisplay(log->toPlainText());
    }
    if (auto* group = dynamic_cast<const QGroupBox*>(widget)) return group->title();
    // Buttons and labels keep the text as it was given ("\r\n" included).
    QVariant raw = widget->property("fwWindowText");
    if (raw.isValid()) return raw.toString();
    if (widget->isWindow()) return widget->windowTitle();
    return QString();
}

// Mirrors windowText's dispatch. A null widget, or a combo without an edit field, keeps its text
// unchanged.
void setWindowText(QWidget* widget, const QString& text) {
    if (!widget) return;
    if (auto* ip = dynamic_cast<IpAddressWidget*>(widget)) {
        ip->setText(text);
    } else if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
        if (combo->lineEdit()) combo->lineEdit()->setText(text);
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* log = dynamic_cast<QPlainTextEdit*>(widget)) {
        log->setPlainText(toDisplay(text));
    } else if (auto* group = dynamic_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        // The exact text, "\r\n" included, goes in the property for windowText, while the button
        // shows the "\n" form.
        widget->setProperty("fwWindowText", text);
        button->setText(toDisplay(text));
        // The text's length changes the size hint, and the hand-painted check box and link draw
        // text() themselves, so both a layout pass and a repaint are asked for.
        button->updateGeometry();
        button->update();
    } else if (auto* label = dynamic_cast<QLabel*>(widget)) {
        widget->setProperty("fwWindowText", text);
        label->setText(toDisplay(text));
    } else if (widget->isWindow()) {
        widget->setWindowTitle(text);
    }
}

// --- EditWidget

EditWidget::EditWidget(QWidget* parent, bool digitsOnly)
    : QLineEdit(parent), digitsOnly_(digitsOnly) {}

// In a digits-only edit, printable text holding any non-digit is beeped at and consumed. Keys with
// Ctrl or Alt and keys with no printable text (Backspace, arrows) pass on to QLineEdit unchanged.
void EditWidget::keyPressEvent(QKeyEvent* event) {
    if (digitsOnly_ && !isReadOnly()) {
        const QString typed = event->text();
        bool control = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (!control && !typed.isEmpty() && typed.at(0).isPrint()) {
            for (QChar c : typed) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                    QApplication::beep();
                    event->accept();
                    return;
                }
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void EditWidget::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // The palette follows each read-only switch, so setReadOnly alone is enough to change the
    // look.
    if (event->type() == QEvent::ReadOnlyChange) showReadOnly(this, isReadOnly());
}

// --- LogEditWidget

LogEditWidget::LogEditWidget(QWidget* parent) : QPlainTextEdit(parent) {
    // Lines wrap at the widget's width, so a horizontal bar is never needed. Tab moves the focus
    // on instead of inserting a tab.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

void LogEditWidget::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::ReadOnlyChange) showReadOnly(this, isReadOnly());
}

// --- IpAddressWidget

IpAddressWidget::IpAddressWidget(QWidget* parent) : QWidget(parent) {
    // Together with the focus proxy set below, giving the control focus puts the cursor in the
    // first field.
    setFocusPolicy(Qt::StrongFocus);
    // The control paints the face under the fields along with its frame: a
    // field painting its own, rounded to device pixels at a fractional
    // scale, would cover the frame's lines.
    QPalette clearFace = palette();
    clearFace.setColor(QPalette::Base, Qt::transparent);
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setPalette(clearFace);
        // At most three characters per field, which is also the count that moves the focus on.
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->installEventFilter(this);
        // Only the first field is a tab stop: Tab from any field goes on
        // to the next control.
        if (i > 0) field->setFocusPolicy(Qt::ClickFocus);
        fields_[i] = field;
        // textEdited fires only for the user's edits, not for setText. A value over 255 is
        // replaced: typing "300" leaves "255". The third character then moves to the next field
        // and selects its text, so the next digits replace it.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            bool ok = false;
            int v = t.toInt(&ok);
            if (ok && v > 255) fields_[i]->setText(QStringLiteral("255"));
            if (t.size() == 3 && i + 1 < fields_.size()) {
                fields_[i + 1]->setFocus();
                fields_[i + 1]->selectAll();
            }
        });
    }
    setFocusProxy(fields_[0]);
}

// The filter is installed on all four fields. The watched field's index is found first; for any
// other object the event is left alone. Navigation keys come first, then printable characters
// without Ctrl or Alt: a dot or space may move on, any other non-digit beeps, and both are
// consumed. Digits go on to the field.
bool IpAddressWidget::eventFilter(QObject* watched, QEvent* event) {
    // The frame shows focus in any field, as a line edit's shows its own.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        size_t index = 0;
        while (index < fields_.size() && fields_[index] != watched) ++index;
        if (index == fields_.size()) return QWidget::eventFilter(watched, event);
        if (moveByKey(index, key)) return true;
        if (!typed.isEmpty() && typed.at(0).isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            QChar c = typed.at(0);
            if (c == QLatin1Char('.') || c == QLatin1Char(' ')) {
                // A dot right after the field was entered (its text still all
                // selected, as after three digits moved the focus here) is
                // the one that ends the previous field: swallow it.
                QLineEdit* field = fields_[index];
                // An empty field also counts as just entered, since "" equals "". Typing "192."
                // therefore moves once, on the third digit, and the dot is swallowed in the next
                // field.
                const bool justEntered = field->selectedText() == field->text();
                if (index + 1 < fields_.size() && !field->text().isEmpty() && !justEntered) {
                    fields_[index + 1]->setFocus();
                    fields_[index + 1]->selectAll();
                }
                return true;
            }
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                QApplication::beep();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool IpAddressWidget::moveByKey(size_t index, QKeyEvent* key) {
    QLineEdit* field = fields_[index];
    // Plain means no modifier other than the keypad flag, so keypad arrows still move between
    // fields.
    const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
    if (key->key() == Qt::Key_Backtab && index > 0) {
        // Shift+Tab leaves the control too: hand it to the first field,
        // whose predecessor in the tab chain is the previous control.
        fields_[0]->setFocus(Qt::BacktabFocusReason);
        // Field 0 handles the re-sent Shift+Tab itself: its index is 0, so this branch is skipped
        // and the usual focus-previous runs from the first field.
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(fields_[0], &again);
        return true;
    }
    // With a selection, or with modifiers, the arrow keys act inside the field as usual.
    if (!plain || field->hasSelectedText()) return false;
    // Right at the end of a field goes to the start of the next one. Left at position 0 goes to
    // the end of the previous one. The outer fields let the key through.
    if (key->key() == Qt::Key_Right && index + 1 < fields_.size() &&
        field->cursorPosition() == field->text().size()) {
        fields_[index + 1]->setFocus(Qt::OtherFocusReason);
        fields_[index + 1]->setCursorPosition(0);
        return true;
    }
    if (key->key() == Qt::Key_Left && index > 0 && field->cursorPosition() == 0) {
        fields_[index - 1]->setFocus(Qt::OtherFocusReason);
        fields_[index - 1]->end(false);
        return true;
    }
    return false;
}

QStyleOptionFrame IpAddressWidget::frameOption() const {
    // As QLineEdit describes itself to the style.
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // Focus in any of the fields counts as focus for the control. The fields call update() on
    // focus changes through the filter, so the frame is repainted.
    if (isAncestorOf(QApplication::focusWidget())) option.state |= QStyle::State_HasFocus;
    return option;
}

void IpAddressWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QStyleOptionFrame option = frameOption();
    // The panel paints the face and frame under the fields, whose Base is transparent.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
}

void IpAddressWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int frame = frameOption().lineWidth;
    const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
    int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    // Example: an inner width of 100 with a dot 4 px wide gives dotWidth 6 and fieldWidth (100 -
    // 18) / 4 = 20. The fields start at 0, 26, 52 and 78, and the pixels lost to rounding are left
    // at the right.
    int fieldWidth = (inner.width() - 3 * dotWidth) / 4;
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i]->setGeometry(inner.left() + static_cast<int>(i) * (fieldWidth + dotWidth),
                                inner.top(), fieldWidth, inner.height());
    }
    // The dots sit between the fields, as labels.
    const auto dots = findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // The three dot labels are made on the first resize and then found again as direct QLabel
    // children. In the example they lie at 20, 46 and 72, right after each field.
    for (size_t i = 0; i < 3; ++i) {
        QLabel* dot = i < static_cast<size_t>(dots.size()) ? dots[static_cast<int>(i)] : nullptr;
        if (!dot) {
            dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setAttribute(Qt::WA_TransparentForMouseEvents);
            dot->show();
        }
        dot->setGeometry(
            inner.left() + static_cast<int>(i + 1) * fieldWidth + static_cast<int>(i) * dotWidth,
            inner.top(), dotWidth, inner.height());
    }
}

QString IpAddressWidget::text() const {
    std::array<int, 4> v{};
    address(v);
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// Missing or non-numeric parts clear their fields, and numbers are clamped: "10.300.x" gives 10,
// 255, empty, empty. Parts after the fourth are ignored.
void IpAddressWidget::setText(const QString& dotted) {
    const QStringList parts = dotted.split(QLatin1Char('.'));
    for (size_t i = 0; i < fields_.size(); ++i) {
        QString part =
            static_cast<int>(i) < parts.size() ? parts[static_cast<int>(i)].trimmed() : QString();
        bool ok = false;
        int v = part.toInt(&ok);
        if (!ok || part.isEmpty()) {
            fields_[i]->clear();
        } else {
            fields_[i]->setText(QString::number(std::clamp(v, 0, 255)));
        }
    }
}

// Returns how many fields hold a number. With "1", "", "3", "4" the values are {1, 0, 3, 4} and
// the result is 3.
int IpAddressWidget::address(std::array<int, 4>& values) const {
    int filled = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        bool ok = false;
        int v = fields_[i]->text().toInt(&ok);
        values[i] = ok ? std::clamp(v, 0, 255) : 0;
        if (ok) ++filled;
    }
    return filled;
}

void IpAddressWidget::setAddress(const std::array<int, 4>& values) {
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i]->setText(QString::number(std::clamp(values[i], 0, 255)));
    }
}

void IpAddressWidget::clear() {
    for (auto* f : fields_) f->clear();
}

// --- ComboWidget

ComboWidget::ComboWidget(QWidget* parent, bool sorted, int listHeightPx)
    : QComboBox(parent), sorted_(sorted) {
    // The combo is editable, but Enter adds no row (NoInsert) and no completer fills in rows.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    int rowHeight = fontMetrics().height() + 2;
    // The list shows one row fewer than fit in listHeightPx, and at least one. Example: 120 px
    // with a font 13 px high gives rows of 15 px, 8 fit, so 7 are shown.
    setMaxVisibleItems(std::max(1, listHeightPx / std::max(1, rowHeight) - 1));
}

int ComboWidget::curSel() const {
    const QString shown = lineEdit()->text();
    int current = currentIndex();
    // The current index counts only while the edit field still shows its text. Otherwise the row
    // is the exact, case-sensitive match of the typed text, or -1 when there is none.
    if (current >= 0 && itemText(current) == shown) return current;
    return findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ComboWidget::setCurSel(int row) {
    // An out-of-range row, -1 included, clears both the selection and the edit field.
    if (row < 0 || row >= count()) {
        setCurrentIndex(-1);
        lineEdit()->clear();
        return;
    }
    setCurrentIndex(row);
    lineEdit()->setText(itemText(row));
}

int ComboWidget::insertRow(int index, const QString& text) {
    // Index -1 appends; any other index outside 0..count() is refused with -1.
    if (index < -1 || index > count()) return -1;
    if (index == -1) index = count();
    const QString shown = lineEdit()->text();
    const bool wasEmpty = count() == 0;
    // Signals are blocked so the insert sends no change notifications. Qt makes the first row
    // added to an empty combo current, so that is undone, and the shown text is put back, so
    // inserting never changes the selection or the edit field.
    blockSignals(true);
    insertItem(index, text);
    if (wasEmpty) setCurrentIndex(-1);
    lineEdit()->setText(shown);
    blockSignals(false);
    return index;
}

int ComboWidget::addRow(const QString& text) {
    int index = count();
    // A sorted combo puts the row after every row comparing case-insensitively less or equal, so
    // duplicates keep their order: with "a" and "c", "B" goes to 1.
    if (sorted_) {
        index = 0;
        while (index < count() &&
               QString::compare(itemText(index), text, Qt::CaseInsensitive) <= 0) {
            ++index;
        }
    }
    return insertRow(index, text);
}

// --- SliderWidget

SliderWidget::SliderWidget(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
}

void SliderWidget::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    // onPainted, when set, runs after each paint of the slider.
    if (onPainted) onPainted();
}

void SliderWidget::keyPressEvent(QKeyEvent* event) {
    // The platform's trackbar counts down the screen: up and page up move
    // towards the minimum, down and page down towards the maximum (Qt's
    // slider goes the other way for these four).
    struct KeyAction {
        int key;
        SliderAction action;
    };
    static const KeyAction platformKeys[] = {
        {Qt::Key_Up, SliderSingleStepSub},
        {Qt::Key_Down, SliderSingleStepAdd},
        {Qt::Key_PageUp, SliderPageStepSub},
        {Qt::Key_PageDown, SliderPageStepAdd},
    };
    // Only unmodified keys (the keypad flag allowed) are remapped. Left, Right, Home, End and
    // modified keys keep QSlider's handling.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        for (const KeyAction& k : platformKeys) {
            if (event->key() == k.key) {
                triggerAction(k.action);
                return;
            }
        }
    }
    QSlider::keyPressEvent(event);
}

// --- PanelWidget

PanelWidget::PanelWidget(QWidget* parent) : QWidget(parent) {}

// The image follows the widget's size. The old content stays at the top left and new area starts
// transparent. Callers draw into the returned image and then call showDrawn.
QImage& PanelWidget::image() {
    if (image_.size() != size()) {
        QImage grown(size(), QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!image_.isNull()) {
            QPainter p(&grown);
            p.drawImage(0, 0, image_);
        }
        image_ = grown;
    }
    return image_;
}

// The frame's lines are painted under the image on all four edges, so the
// panel paints every pixel once the image is opaque inside them.
bool PanelWidget::interiorOpaque() const {
    // The one-pixel border is left out, since the frame's lines cover it.
    if (image_.size() != size() || image_.width() < 3 || image_.height() < 3) return false;
    for (int y = 1; y < image_.height() - 1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        for (int x = 1; x < image_.width() - 1; ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}

void PanelWidget::showDrawn(const QRect& rect) {
    // The rect is clipped to the widget, and nothing is done when no part of it lies inside.
    const QRect shown = rect & this->rect();
    if (shown.isEmpty()) return;
    // Drawing never makes a pixel transparent again, so this is looked at
    // only until it holds.
    if (!testAttribute(Qt::WA_OpaquePaintEvent) && interiorOpaque())
        setAttribute(Qt::WA_OpaquePaintEvent);
    update(shown);
}

void PanelWidget::resizeEvent(QResizeEvent* event) {
    // The image no longer fits: what lies behind shows again where it ends.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QWidget::resizeEvent(event);
}

void PanelWidget::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect();
    // The frame's four lines under the image, each only where it is to be
    // painted: a paint of a few drawn pixels is then one copy from the image.
    const int w = width(), h = height();
    // Only the parts of the black border lines inside the exposed area are filled, and the image
    // is copied only where it overlaps that area.
    for (const QRect& line :
         {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)}) {
        if (line.intersects(area)) p.fillRect(line & area, Qt::black);
    }
    const QRect shown = area & image_.rect();
    if (!shown.isEmpty()) p.drawImage(shown.topLeft(), image_, shown);
}

// --- CheckBoxWidget

CheckBoxWidget::CheckBoxWidget(QWidget* parent) : QCheckBox(parent) {}

QSize CheckBoxWidget::sizeHint() const { return QCheckBox::sizeHint(); }

void CheckBoxWidget::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator is centred vertically, and the text starts 5 px to its right, wrapped and
    // vertically centred in the rest of the width.
    QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    indicator.moveTop((height() - indicator.height()) / 2);
    QStyleOptionButton box = option;
    box.rect = indicator;
    box.text.clear();
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    QRect textRect(indicator.right() + 5, 0, width() - indicator.right() - 5, height());
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame surrounds the text actually drawn, one pixel wider on each side, not the
        // whole widget.
        focus.rect =
            p.boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text())
                .adjusted(-1, 0, 1, 0);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// A click anywhere in the widget, blank space included, toggles the box.
bool CheckBoxWidget::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// --- LinkWidget

LinkWidget::LinkWidget(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A click opens url_ with the desktop's handler; with no URL set, nothing happens.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!url_.isEmpty()) QDesktopServices::openUrl(QUrl(url_));
    });
}

QSize LinkWidget::sizeHint() const {
    // Single-line text plus 4 by 2 px, room for the one-pixel side insets used in painting.
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(4, 2);
}

void LinkWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    f.setUnderline(true);
    p.setFont(f);
    // Enabled links use a fixed blue whatever the palette says; disabled ones use the palette's
    // disabled text colour.
    p.setPen(isEnabled() ? QColor(0, 0, 238)
                         : palette().color(QPalette::Disabled, QPalette::WindowText));
    QRect r = rect().adjusted(1, 0, -1, 0);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = p.boundingRect(r, Qt::AlignLeft | Qt::AlignVCenter, text());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

// --- GroupBoxWidget

GroupBoxWidget::GroupBoxWidget(QWidget* parent) : QGroupBox(parent) {}

void GroupBoxWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    // The title starts about half an em in from the frame's left edge.
    const int indent = fontInfo().pixelSize() / 2 + 1;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
    const QRect titleRect =
        style()->itemTextRect(fm, QRect(indent, 0, std::max(0, width() - 2 * indent), fm.height()),
                              flags, isEnabled(), title());
    // The frame's top line runs through the middle of the title's line: a 15 px font height puts
    // it at 7.
    const QRect frame = rect().adjusted(0, (fm.height() - 1) / 2, 0, 0);

    QRegion clip(rect());
    // The title rect, widened by 2 px on each side, is cut out of the clip so the top line breaks
    // around the title.
    if (!title().isEmpty()) clip -= titleRect.adjusted(-2, 0, 2, 0);
    // Only what crosses the frame's lines matters; other groups are frames
    // too and cover nothing.
    const QRegion lines = QRegion(frame) - QRegion(frame.adjusted(2, 2, -2, -2));
    // Visible non-window siblings that are not group boxes are cut out of the clip where they
    // touch the frame's 2-px band, so the lines do not run under them. Their geometry is moved
    // into this widget's coordinates first.
    for (QObject* o : parentWidget() ? parentWidget()->children() : QObjectList()) {
        auto* sibling = qobject_cast<QWidget*>(o);
        if (!sibling || sibling == this || sibling->isWindow() || !sibling->isVisible() ||
            qobject_cast<QGroupBox*>(sibling)) {
            continue;
        }
        const QRect covered = sibling->geometry().translated(-pos());
        if (lines.intersects(covered)) clip -= covered;
    }
    p.setClipRegion(clip);
    // A sunken, one-pixel shaded rectangle with no middle line, drawn through the clip.
    qDrawShadeRect(&p, frame, palette(), true, 1, 0);
    // Clipping is turned off before the title is drawn, so the title is not clipped by its own
    // cut-out.
    p.setClipping(false);
    if (!title().isEmpty()) {
        style()->drawItemText(&p, titleRect, flags, palette(), isEnabled(), title(),
                              QPalette::WindowText);
    }
}

}  // namespace fw
