// What the main window keeps besides its controls: the decoder's state (record
// store, InputPath), the navigation through the records (selected channel,
// scroll range, texts and colours on show) and the screenshot folder.
#pragma once

#include <string>

#include "ingest/decoder_state.h"
#include "view/navigation.h"

namespace sorvane::ui {

struct WindowState {
    explicit WindowState(char decimalSeparator) : navigation(decoder.Store, decimalSeparator) {}

    ingest::DecoderState decoder;  ///< record store and InputPath
    view::Navigation navigation;   ///< selected channel, scroll bar, what is on show
    std::string ImagePath;         ///< folder text in front of screenshot names, ends in "/"
};

/// The first character of the user's decimal separator when it is 8-bit, else ".".
char RegionalDecimalSeparator();

}  // namespace sorvane::ui
