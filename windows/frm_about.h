#pragma once
// The about box: name, protocol and version, the maker's notice and a picture. Borderless,
// centred, modal; a click anywhere on it closes it.

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;

class Tfrm_about_qvr : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_about_qvr(QWidget* parent = nullptr);

    void pn_about_return();

    QFrame* Panel1 = nullptr;
    QLabel* im_schrift = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The main window's "&About": creates the box, runs it modally and releases it.
void show_about_box(QWidget* parent);

// The about box's picture, drawn here (275 x 46).
QPixmap about_banner();
