// The picture preview of the profile dialogs, and how pictures are fitted
// into their image controls.
#pragma once

#include <kanforms/component.h>
#include <kanforms/controls.h>

#include <string>

namespace kandlg {

class Tfrm_pct : public kanforms::Form {
public:
    // path: a picture file to show, or none (the caller puts a picture in
    // with show_picture).
    Tfrm_pct(kanforms::WindowHandle owner, const char* path);
    // Shows a picture stretched to the picture area.
    void show_picture(const kanforms::Picture& picture);

    kanforms::Image& Image1;
    kanforms::Panel& Panel1;
    kanforms::Button& BitBtn1;

private:
    void fit();
};

// The editor's rule: a picture larger than 320 x 240 is stretched and one
// side of the image control follows the picture's aspect; a smaller one is
// shown as it is.
void fit_editor_picture(kanforms::Image& image);

// Loads a picture file into the image (an error of the toolkit when it
// cannot be read or decoded).
void load_picture_file(kanforms::Image& image, const std::string& path);

} // namespace kandlg
