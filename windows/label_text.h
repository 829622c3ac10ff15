#pragma once
// The text of a label that follows every traffic report, written without a heap allocation
// once it has run a while. A QLabel keeps a shared copy of the QString it shows, so a buffer
// it is shown from cannot be written in place; of two buffers taken in turn, the one shown
// before the current text has been let go of by then, and its room is reused. Should
// another reader still hold it, writing it copies it first as any QString does.

#include <QLabel>
#include <QString>
#include <string_view>

class Tlabel_text {
public:
    Tlabel_text();
    // Shows `text` in `label` (as to_qstring decodes it) unless the label shows it already.
    // True when the label's text changed.
    bool show(QLabel& label, std::string_view text);

private:
    QString buffers_[2];
    int next_ = 0;
};
