// The Qt widgets behind the control kinds of a dialog template, where plain
// Qt widgets lack the behaviour the dialog code expects: a digits-only edit,
// a four-field IP address control, a combo whose selection follows its text,
// a trackbar that reports each painting, a drawing panel with a backing
// image, a link that opens its address, and a group box framed as the
// platform frames it. Also the window-text accessors that give every kind
// the same Get/SetWindowText semantics.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QString>
#include <QStyleOptionFrame>
#include <QUrl>
#include <array>

namespace fw {

// Window texts use "\r\n" for a line break, as the dialog code writes them.
QString windowText(const QWidget* widget);
void setWindowText(QWidget* widget, const QString& text);

// A single-line edit; with digitsOnly it refuses typed characters other than
// digits (pasted and programmatically set text still goes in). Read-only, it
// has the dialog's face colour.
class EditWidget : public QLineEdit {
public:
    explicit EditWidget(QWidget* parent, bool digitsOnly);
    bool digitsOnly() const { return digitsOnly_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool digitsOnly_;
};

// A multi-line edit whose lines wrap and which has no horizontal scrolling;
// read-only, it has the dialog's face colour.
class LogEditWidget : public QPlainTextEdit {
public:
    explicit LogEditWidget(QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;
};

// Four fields of 0 to 255. A blank field reads as 0; typing '.' or a third
// digit moves to the next field; a value above 255 becomes 255. The control
// is one tab stop (Tab and Shift+Tab leave it from any field); the arrow
// keys at a field's end move to the neighbouring field. It is framed and
// filled as a line edit is, the fields showing their text over that.
class IpAddressWidget : public QWidget {
public:
    explicit IpAddressWidget(QWidget* parent);
    QString text() const;
    void setText(const QString& dotted);
    // Number of non-blank fields; `fields` gets each field's value.
    int address(std::array<int, 4>& fields) const;
    void setAddress(const std::array<int, 4>& fields);
    void clear();
    QLineEdit* field(int i) const { return fields_[static_cast<size_t>(i)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool moveByKey(size_t index, QKeyEvent* key);
    QStyleOptionFrame frameOption() const;

    std::array<QLineEdit*, 4> fields_{};
};

// An editable drop-down list. Inserting rows never changes the edit text;
// the selection is the current row while the edit text is that row's text,
// else the row whose text equals the edit text, else -1.
class ComboWidget : public QComboBox {
public:
    ComboWidget(QWidget* parent, bool sorted, int listHeightPx);
    bool sorted() const { return sorted_; }
    int curSel() const;
    void setCurSel(int row);
    int insertRow(int index, const QString& text);
    int addRow(const QString& text);

private:
    bool sorted_;
};

// A horizontal trackbar without ticks. After every painting it calls the
// custom-draw hook, as the platform's trackbar notifies its parent.
class SliderWidget : public QSlider {
public:
    explicit SliderWidget(QWidget* parent);
    std::function<void()> onPainted;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A black frame whose interior shows a backing image: drawing goes into the
// image, so repainting the widget never loses what was drawn. Once drawing
// has covered the whole interior (a clear fills it), the panel paints all
// of itself, so showing a drawing repaints the panel alone and not what lies
// behind it.
class PanelWidget : public QWidget {
public:
    explicit PanelWidget(QWidget* parent);
    QImage& image();  // sized to the widget, transparent until drawn into
    // Shows what was drawn into the image within `rect` (widget pixels).
    void showDrawn(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool interiorOpaque() const;

    QImage image_;
};

// A check box whose text wraps when it does not fit on one line.
class CheckBoxWidget : public QCheckBox {
public:
    explicit CheckBoxWidget(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// Underlined link text over whatever lies behind it (it paints no
// background); a click opens the address with QDesktopServices.
class LinkWidget : public QAbstractButton {
public:
    explicit LinkWidget(QWidget* parent);
    void setUrl(const QString& url) { url_ = url; }
    QString url() const { return url_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString url_;
};

// A group box as the platform draws it: the title at the top left, and an
// etched frame whose top edge meets the title at its middle line, broken
// behind the title, so the rows that the template places below the title
// lie wholly inside the frame. The interior is not filled. Controls stacked
// above the group keep its frame out of their rectangles, as each of them
// covers its own rectangle on the platform.
class GroupBoxWidget : public QGroupBox {
public:
    explicit GroupBoxWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace fw
