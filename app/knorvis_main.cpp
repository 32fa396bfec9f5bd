/*
 * Describes the program's one window as static control tables and binds its event handlers by
 * name. description() builds the child list once, top-most first, and the constructor hands it to
 * Form. Clicks hide or restore the about picture, end the program or play a phrase button's
 * recording, and mouse moves over Image6, Image7 or Image10 drag the window.
 */
#include "knorvis_main.h"

#include "Module1.h"
#include "phrasebuttons.h"
#include "phraseclick.h"

#include "forms/runtime.h"

#include <vector>

using namespace forms;

namespace {

constexpr OleColor Black = 0x00000000;
constexpr OleColor White = 0x00FFFFFF;
constexpr OleColor TitleBlue = 0x00965301;
constexpr OleColor BandGrey = 0x00E0E0E0;
constexpr OleColor HeadingGrey = 0x00808080;

constexpr FontDesc TitleFont{.face = "Arial Black", .points = 12, .weight = 700, .underline = false};
constexpr FontDesc CaptionFont{.face = "Verdana", .points = 6.75, .weight = 400, .underline = true};
constexpr FontDesc TextFont{.face = "Verdana", .points = 6.75, .weight = 400, .underline = false};

// Every member not named here keeps its default, so an image carries only its name, place and
// size.
constexpr ControlDesc image(const char *name, Twips left, Twips top, Twips width, Twips height)
{
    return {.name = name, .kind = Kind::Image, .left = left, .top = top, .width = width, .height = height};
}

// A transparent, auto-sized label. It serves for the title texts, the group headings and the two
// captions in Picture5.
constexpr ControlDesc titleLabel(const char *name, Twips left, Twips top, Twips width, Twips height,
                                 const char *caption, OleColor color, FontDesc font, int tabIndex)
{
    return {.name = name, .kind = Kind::Label, .left = left, .top = top, .width = width, .height = height,
            .caption = caption, .foreColor = color, .backStyle = BackStyle::Transparent, .font = font,
            .autoSize = true, .tabIndex = tabIndex};
}

// A solid grey band with no border, laid behind a group's heading. In each group it is listed just
// above its frame.
constexpr ControlDesc headingBand(const char *name, Twips left, Twips top, Twips width, Twips height)
{
    return {.name = name, .kind = Kind::Shape, .left = left, .top = top, .width = width, .height = height,
            .backStyle = BackStyle::Opaque, .fillStyle = FillStyle::Solid, .fillColor = BandGrey,
            .borderStyle = BorderStyle::None};
}

constexpr ControlDesc groupFrame(const char *name, Twips left, Twips top, Twips width, Twips height)
{
    return {.name = name, .kind = Kind::Shape, .left = left, .top = top, .width = width, .height = height,
            .backStyle = BackStyle::Opaque, .fillColor = White, .borderWidth = 3};
}

// These places are inside Picture5, not the window. Negative offsets, as in Image3, start an image
// left of or above the box's inside.
const ControlDesc picture5Children[] = {
    image("Image5", 6375, 285, 1290, 240),
    titleLabel("Label1", 7035, 75, 585, 180, "Avsluta", White, CaptionFont, 5),
    image("Image7", 60, 60, 6300, 510),
    image("Image3", -1410, -60, 6660, 570),
    titleLabel("Label3", 6405, 285, 1230, 180, "Om Programmet", White, CaptionFont, 6),
    image("Image4", 6945, 15, 720, 285),
};

// Picture5 comes first, so it lies above the title images, shapes and labels that Picture2 also
// holds.
const ControlDesc picture2Children[] = {
    {.name = "Picture5", .kind = Kind::PictureBox, .left = 2520, .top = 15, .width = 8190, .height = 555,
     .backColor = Black, .foreColor = SystemColor::WindowText, .borderStyle = BorderStyle::None,
     .appearance = Appearance::Flat, .tabIndex = 2, .children = picture5Children},
    image("Image6", 0, 15, 4080, 525),
    titleLabel("Label4", 180, 120, 2175, 345, "Pratlux v6.9", White, TitleFont, 4),
    image("Image1", -2220, -30, 10755, 675),
    {.name = "Shape2", .kind = Kind::Shape, .left = 15, .top = 45, .width = 3480, .height = 495},
    {.name = "Shape1", .kind = Kind::Shape, .left = 0, .top = 30, .width = 8445, .height = 510,
     .fillStyle = FillStyle::Solid, .fillColor = TitleBlue},
    titleLabel("Label2", 195, 105, 2700, 345, "Mjolkvist v6.9", White, TitleFont, 3),
    image("Image2", -15, 30, 7920, 495),
};

// Listed first in the window, the about picture covers the phrase buttons until a click hides it.
// It takes tab index 0.
const ControlDesc aboutPicture{
    .name = "Picture1", .kind = Kind::PictureBox, .left = 150, .top = 720, .width = 10080, .height = 7155,
    .autoSize = true, .tabIndex = 0, .picture = PictureId::AboutPicture,
    .accessibleName = "Om Pratlux, tryck för att visa ljudbordet"};

// The title bar and the decorations, below the phrase buttons.
const ControlDesc decorations[] = {
    {.name = "Picture2", .kind = Kind::PictureBox, .left = 0, .top = 0, .width = 12465, .height = 585,
     .backColor = Black, .foreColor = SystemColor::WindowText, .borderStyle = BorderStyle::None,
     .appearance = Appearance::Flat, .tabIndex = 1, .children = picture2Children},
    {.name = "Label9", .kind = Kind::Label, .left = 180, .top = 765, .width = 6585, .height = 795,
     .caption = "Pratlux, är ännu en grym programvara från dem som både har släppt Glimmerfix GPS och "
                "Mjolkvist. Har ni någon gång använt eller hört Tobbex, så vet ni vad ni har att göra.. "
                "Ha så trevligt..                  Mvh  - q.r.w.v",
     .foreColor = Black, .backStyle = BackStyle::Transparent, .font = TextFont, .tabIndex = 79},
    titleLabel("Label7", 7080, 1695, 885, 345, "Övrigt", HeadingGrey, TitleFont, 60),
    titleLabel("Label6", 345, 1695, 3015, 345, "Händelser, små ord..", HeadingGrey, TitleFont, 40),
    // The band of this group is listed above its frame, as in the other two
    // groups, so that it shows.
    headingBand("Shape7", 225, 1620, 6435, 495),
    groupFrame("Shape8", 165, 1560, 6555, 3225),
    titleLabel("Label5", 360, 5220, 1905, 345, "Saker && Ting", HeadingGrey, TitleFont, 23),
    headingBand("Shape4", 240, 5145, 6435, 495),
    groupFrame("Shape3", 180, 5085, 6555, 2700),
    image("Image10", -150, 7845, 10665, 285),
    {.name = "Shape6", .kind = Kind::Shape, .left = -105, .top = 8040, .width = 10590, .height = 120,
     .fillStyle = FillStyle::Solid},
    {.name = "Shape5", .kind = Kind::Shape, .left = -300, .top = 7935, .width = 10800, .height = 120,
     .fillStyle = FillStyle::Solid, .fillColor = TitleBlue},
    headingBand("skit1", 6960, 1620, 3210, 495),
    groupFrame("skit2", 6900, 1560, 3315, 6240),
};

// Builds the children top-most first: the about picture, then the phrase buttons in table order,
// then the 14 decorations, so the buttons lie above the group frames and bands. With N rows the
// list holds N + 15 controls.
std::vector<ControlDesc> windowChildren()
{
    std::vector<ControlDesc> children{aboutPicture};
    for (const PhraseButton &button : phraseButtons)
        children.push_back(phraseButtonDesc(button));
    children.insert(children.end(), std::begin(decorations), std::end(decorations));
    return children;
}

} // namespace

const FormDesc &knorvis_main::description()
{
    // Function-local statics are built once, on the first call. children is declared first so that
    // it exists before desc, whose ChildList is made from its data pointer and size and so needs
    // the vector to live as long.
    static const std::vector<ControlDesc> children = windowChildren();
    static const FormDesc desc{.name = "knorvis_main",
                               .clientWidth = 10380,
                               .clientHeight = 8115,
                               .backColor = SystemColor::ButtonFace,
                               .icon = PictureId::ProgramIcon,
                               .children = ChildList(children.data(), children.size()),
                               .titleLabel = "Label4"};
    return desc;
}

// The base takes the finished description before any handler is bound. Names are spelled out here
// and made by handlerName in the loops below.
knorvis_main::knorvis_main() : Form(description())
{
    bind("Picture1_Click", [this] { Picture1_Click(); });
    bind("Image5_Click", [this] { Image5_Click(); });
    bind("Image4_Click", [this] { Image4_Click(); });
    bind("Label1_Click", [this] { Label1_Click(); });
    for (const char *region : {"Image6", "Image7", "Image10"})
        bind(handlerName(region, Event::MouseMove), [this] { moveWindow(); });
    for (const PhraseButton &button : phraseButtons)
        bind(handlerName(button.name, Event::Click), [this, &button] { phraseButtonClick(*this, button.file); });
}

void knorvis_main::Picture1_Click()
{
    // Hiding the top-most about picture uncovers the sound board beneath it.
    control("Picture1").setVisible(false);
}

void knorvis_main::Image5_Click()
{
    // Image5 is listed above Label3 and covers its whole caption, so clicks there reach this
    // handler and bring the about picture back.
    control("Picture1").setVisible(true);
}

void knorvis_main::Image4_Click()
{
    Runtime::instance().end();
}

// Label1 lies wholly over part of Image4, so both are bound to end the program and the caption and
// the image around it behave alike.
void knorvis_main::Label1_Click()
{
    Runtime::instance().end();
}

// Image6_MouseMove, Image7_MouseMove and Image10_MouseMove: the system moves
// the window as if its caption had been pressed.
void knorvis_main::moveWindow()
{
    // The pressed control's mouse capture is released first, so that the move the caption message
    // starts gets the mouse instead.
    Module1::ReleaseCapture();
    Module1::SendMessageA(hWnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}
