#pragma once
// The login dialog: asks for the user name and password of one login. It reads and writes
// the two texts of the settings object only; whether they reach the settings file is the
// settings' own rule.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

class Tfrm_passwddlg final : public QDialog {
    Q_OBJECT
public:
    // The two texts of the settings, read when shown and written by "&OK".
    Tfrm_passwddlg(std::string& user_name, std::string& user_password, QWidget* parent = nullptr);

    void FormShow();
    void bt_okClick();
    // A line under the button that tells why the dialog asks (the dialog grows by it).
    void show_note(const QString& text);

    QLabel* Label6;
    QLabel* Label7;
    QFrame* Bevel1;
    QLineEdit* ed_name;
    QLineEdit* ed_passwd;
    QPushButton* bt_ok;
    QLabel* lb_note = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string& user_name_;
    std::string& user_password_;
};
