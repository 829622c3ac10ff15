/*
 * Shows a modal, borderless about box that a left click closes. The constructor paints the banner,
 * lays picture and text out on one panel and filters the mouse events of the panel, the picture
 * and the text. A left release inside one of them accepts the dialog, which ends the exec call in
 * show_about_box. Key presses that reach the dialog are swallowed, and showing it centres it on
 * its screen and gives the panel the focus.
 */
#include "windows/frm_about.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>

#include "windows/accessibility.h"
#include "windows/form_font.h"
#include "windows/named.h"

#ifndef QVT_VERSION
// Stands in when the build defines no version; a definition must be a string literal, because
// QStringLiteral wraps it.
#define QVT_VERSION "0.0.0"
#endif

namespace {

// %1: the program's version.
const char* const about_text = QT_TRANSLATE_NOOP("Tfrm_about_qvr",
                                                 "QVT\n"
                                                 "ISDN line client for Quorvel servers\n"
                                                 "QVP3 protocol version 30\n"
                                                 "Version %1\n"
                                                 "\n"
                                                 "Made by the QVT developers.\n"
                                                 "\n"
                                                 "This program is provided as it is,\n"
                                                 "without warranty of any kind.");

}  // namespace

QPixmap about_banner() {
    QPixmap picture(275, 46);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    // A telephone line drawn as a wave beneath the name.
    QPainterPath wave;
    wave.moveTo(8, 38);
    // Each step adds a crest and a trough, 8 pixels wide each. The control points at y = 30 and 46
    // pull the curve half of the way, so it runs between 34 and 42. The last step starts at 264
    // and ends at 280, past the picture's 275 pixels, so the wave reaches the right edge instead
    // of stopping short of it.
    for (int x = 8; x <= 267; x += 16)
        wave.quadTo(x + 4, 30, x + 8, 38), wave.quadTo(x + 12, 46, x + 16, 38);
    p.setPen(QPen(QColor(0, 160, 160), 2));
    p.drawPath(wave);

    QFont name(QStringLiteral("sans-serif"));
    name.setStyleHint(QFont::SansSerif);
    name.setPixelSize(30);
    name.setBold(true);
    QPainterPath letters;
    letters.addText(0, 0, name, QStringLiteral("QVT"));
    const QRectF box = letters.boundingRect();
    // The outline was placed by its baseline; measuring it first allows its middle to be moved to
    // (137.5, 17), half of the picture's width and half of the gradient's 34 pixels.
    letters.translate(137.5 - box.center().x(), 17 - box.center().y());

    QLinearGradient fill(0, 0, 0, 34);
    fill.setColorAt(0, QColor(0, 90, 180));
    fill.setColorAt(1, QColor(0, 200, 200));
    p.setPen(QPen(QColor(0, 50, 110), 1));
    p.setBrush(fill);
    p.drawPath(letters);
    return picture;
}

Tfrm_about_qvr::Tfrm_about_qvr(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_about_qvr"));
    setFont(form_font());
    setFixedSize(285, 225);

    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(rect());
    Panel1->setFocusPolicy(Qt::StrongFocus);

    im_schrift = named(new QLabel(Panel1), "im_schrift");
    im_schrift->setPixmap(about_banner());
    im_schrift->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    im_schrift->setGeometry(2, 4, width() - 4, 46);

    Memo1 = named(new QPlainTextEdit(Panel1), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFocusPolicy(Qt::NoFocus);
    // Being read-only would still leave text selectable with the mouse; here a click is meant to
    // close the box.
    Memo1->setTextInteractionFlags(Qt::NoTextInteraction);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->viewport()->setCursor(Qt::ArrowCursor);
    Memo1->viewport()->setAutoFillBackground(false);
    QPalette face = Memo1->palette();
    // The text area takes the window colour in place of an edit field's background, so it blends
    // in with the panel.
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    Memo1->setPalette(face);
    Memo1->setGeometry(45, 67, 202, 145);
    // tr looks the text up under this class's name, so the context given in QT_TRANSLATE_NOOP has
    // to change along with the class name.
    Memo1->setPlainText(tr(about_text).arg(QStringLiteral(QVT_VERSION)));

    // A text edit receives its mouse events on the viewport, so the filter goes there and not on
    // Memo1 itself.
    for (QObject* target :
         {static_cast<QObject*>(Panel1), static_cast<QObject*>(im_schrift), static_cast<QObject*>(Memo1->viewport())})
        target->installEventFilter(this);

    // Borderless, so no title shows; screen readers still name the box.
    set_accessible(this, tr("About QVT"), tr("A click anywhere closes the box"));
    set_accessible(Panel1, tr("About QVT"), tr("A click anywhere closes the box"));
    set_accessible(im_schrift, tr("QVT"), tr("The program's name over a telephone line"));
    set_accessible(Memo1, tr("about"), tr("The program's name, protocol, version and notice"));
}

void Tfrm_about_qvr::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->geometry().center());
        move(area.topLeft());
    }
    Panel1->setFocus();
}

void Tfrm_about_qvr::pn_about_return() { accept(); }

// The panel holds the focus and passes keys it does not use up to here. QDialog's own handler,
// which rejects the dialog on Escape, is deliberately not called.
void Tfrm_about_qvr::keyPressEvent(QKeyEvent* event) {
    // No keyboard command of its own: Escape does not close it either.
    event->accept();
}

bool Tfrm_about_qvr::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // The widget that took the press also gets the release, even outside its bounds, so
        // dragging off before letting go keeps the box open. On the picture, 46 pixels high, a
        // release at y = 20 closes the box and one at y = 60 does not.
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            pn_about_return();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void show_about_box(QWidget* parent) {
    Tfrm_about_qvr box(parent);
    // Blocks until the box is closed; accepting hides it, and leaving this function destroys it.
    box.exec();
}
