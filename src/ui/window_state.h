// What the main window keeps besides its controls: the decoder's state (record
// store, InputPath), the texts and colours on show, the selected channel, the
// screenshot folder and the decimal separator of the user's region.
#pragma once

#include <string>

#include "ingest/decoder_state.h"
#include "view/record_view.h"

namespace sorvane::ui {

struct WindowState {
    ingest::DecoderState decoder;  ///< record store and InputPath
    view::RecordView view;         ///< value texts, lamps and time labels on show
    int SelectedChannel = 0;       ///< the channel chosen last
    std::string ImagePath;         ///< folder text in front of screenshot names, ends in "/"
    char decimalSeparator = '.';   ///< of the user's regional settings
};

/// The first character of the user's decimal separator when it is 8-bit, else ".".
char RegionalDecimalSeparator();

}  // namespace sorvane::ui
