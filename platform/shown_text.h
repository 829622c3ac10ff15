#pragma once
// QVT_TEXT("qvt", text) marks a fixed text that a person reads (a message, a caption, the
// name of a state) in the layers without Qt, so that lupdate collects it for translation
// (the build tells lupdate to read it as QT_TRANSLATE_NOOP). It expands to the text itself:
// these layers keep passing the English text, and the Qt side looks it up in the context
// "qvt" where it is shown (shown_text() in platform/qt/qt_ui.h). Texts put together from
// data, such as an incoming call's line, are not marked and are shown as they are.
#define QVT_TEXT(context, text) text
