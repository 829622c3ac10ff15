/*
 * Settles presses of an access key that several controls of one window share. A filter on the
 * application catches Qt's ambiguous shortcut events for its window, gathers the live controls
 * that answer to the key and picks the one with the lowest rank. The winner acts through a
 * repeated, unambiguous event if it received the press, otherwise through its stored action. When
 * the lowest rank is shared, or nothing matches, the event goes on to Qt.
 */
#include "windows/access_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <vector>

namespace {

// The numbers are the order of preference: the smaller one wins, so renumbering changes who gets
// the key.
enum Trank { menu_title = 0, page_control = 1, window_control = 2, tab_title = 3 };

// The action holds plain pointers to the controls, so a candidate is good for the current key
// press and must not be stored.
struct Tcandidate {
    QWidget* owner;
    Trank rank;
    std::function<void()> act;
};

// A control on a tab page that is not in front counts as not visible, so its key does not compete.
bool live(const QWidget* w) { return w->isVisible() && w->isEnabled(); }

bool on_tab_page(const QWidget* w) {
    // QTabWidget keeps its pages in a QStackedWidget directly beneath it; testing for both leaves
    // out a stack that stands alone.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QStackedWidget*>(p) && qobject_cast<const QTabWidget*>(p->parentWidget())) return true;
    return false;
}

Trank control_rank(const QWidget* w) { return on_tab_page(w) ? page_control : window_control; }

// What Qt does for an unambiguous press, for each kind of owner.
std::vector<Tcandidate> candidates(QWidget* window, const QKeySequence& key) {
    std::vector<Tcandidate> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // The search also reaches controls of child dialogs, which belong to a window of their
        // own.
        if (!live(w) || w->window() != window) continue;
        if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (QAction* a : bar->actions())
                if (a->isVisible() && a->isEnabled() && QKeySequence::mnemonic(a->text()) == key)
                    found.push_back({bar, menu_title, [bar, a] {
                                         if (a->menu())
                                             bar->setActiveAction(a);
                                         else
                                             a->trigger();
                                     }});
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) && QKeySequence::mnemonic(tabs->tabText(i)) == key)
                    found.push_back({tabs, tab_title, [tabs, i] { tabs->setCurrentIndex(i); }});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->shortcut() == key)
                found.push_back({button, control_rank(button), [button] { button->animateClick(); }});
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // The label owns the shortcut, but the action falls to its buddy: focus if it accepts
            // any, and a click if it is a button.
            QWidget* buddy = label->buddy();
            if (buddy && QKeySequence::mnemonic(label->text()) == key)
                found.push_back({label, control_rank(label), [buddy] {
                                     if (buddy->focusPolicy() != Qt::NoFocus) buddy->setFocus(Qt::ShortcutFocusReason);
                                     if (auto* b = qobject_cast<QAbstractButton*>(buddy)) b->animateClick();
                                 }});
        }
    }
    return found;
}

class Taccess_key_rule final : public QObject {
public:
    explicit Taccess_key_rule(QWidget* window) : QObject(window), window_(window) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        auto* owner = qobject_cast<QWidget*>(watched);
        if (!shortcut->isAmbiguous() || !owner || owner->window() != window_) return false;

        const std::vector<Tcandidate> found = candidates(window_, shortcut->key());
        const Tcandidate* best = nullptr;
        bool tie = false;
        for (const Tcandidate& c : found) {
            // Ranks 2, 2, 1 first set a tie, which the 1 then clears by winning. Ranks 1, 2, 2 set
            // none, as a worse rank than the best is ignored.
            if (!best || c.rank < best->rank) {
                best = &c;
                tie = false;
            } else if (c.rank == best->rank) {
                tie = true;
            }
        }
        if (!best || tie) return false;
        if (best->owner == owner) {
            // The winner itself received the press (its own shortcut): let it act as on a
            // key of its own.
            QShortcutEvent unambiguous(shortcut->key(), shortcut->shortcutId(), false);
            // The copy passes through this filter again and is let through, because it is no
            // longer ambiguous.
            QCoreApplication::sendEvent(owner, &unambiguous);
        } else {
            best->act();
        }
        // The press is used up here, so Qt does not also move the focus for it.
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

// The window is the rule's parent and deletes it, which also takes the filter off the application.
void install_access_key_rule(QWidget* window) { new Taccess_key_rule(window); }
