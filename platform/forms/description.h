#pragma once

// The window description: what the forms runtime builds a window from.
// One table of ControlDesc per container, top-most control first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace forms {

// Every position and size in a description is in twips; 15 twips make one
// device-independent pixel.
using Twips = int;
inline constexpr int kTwipsPerPixel = 15;
constexpr int toPixels(Twips t) { return t / kTwipsPerPixel; }

// 0x00BBGGRR, or 0x800000nn for system colour nn.
using OleColor = std::uint32_t;
namespace SystemColor {
inline constexpr OleColor WindowBackground = 0x80000005;
inline constexpr OleColor WindowText = 0x80000008;
inline constexpr OleColor ButtonFace = 0x8000000F;
inline constexpr OleColor ButtonText = 0x80000012;
}

enum class Kind { PushButton, Label, Image, Shape, PictureBox };

// A picture built into the program, by a number of ours. Each build keeps
// its pictures in a store of its own, where its face finds them by this
// number: on Linux the Qt resource :/pictures/<number>, on Windows the
// executable's resource of that number.
enum class PictureId : int { None = 0, ProgramIcon = 1, AboutPicture = 101 };

// Windowed controls have a window of their own and lie over every windowless
// control of their container.
constexpr bool isWindowed(Kind k) { return k == Kind::PushButton || k == Kind::PictureBox; }

// Labels and push buttons draw text, so need their font.
constexpr bool hasText(Kind k) { return k == Kind::Label || k == Kind::PushButton; }

enum class BackStyle { Transparent = 0, Opaque = 1 };
enum class FillStyle { Solid = 0, Transparent = 1 };
// For shapes: 0 transparent, 1 solid. For picture boxes: 0 none, 1 fixed single.
enum class BorderStyle { None = 0, Solid = 1 };
enum class Appearance { Flat = 0, ThreeD = 1 };
enum class ButtonStyle { Standard = 0, Graphical = 1 };

struct ControlDesc;

// The children of a container, top-most first.
struct ChildList {
    const ControlDesc *first = nullptr;
    std::size_t count = 0;

    constexpr ChildList() = default;
    template <std::size_t N>
    constexpr ChildList(const ControlDesc (&table)[N]) : first(table), count(N) {}
    constexpr ChildList(const ControlDesc *table, std::size_t size) : first(table), count(size) {}

    const ControlDesc *begin() const { return first; }
    const ControlDesc *end() const;
};

struct FontDesc {
    const char *face = "MS Sans Serif";
    double points = 8.25;
    int weight = 400;
    bool underline = false;
};
bool operator==(const FontDesc &a, const FontDesc &b);

struct ControlDesc {
    const char *name = nullptr;
    Kind kind = Kind::Image;
    Twips left = 0;
    Twips top = 0;
    Twips width = 0;
    Twips height = 0;
    const char *caption = "";  // UTF-8
    std::optional<OleColor> backColor;
    std::optional<OleColor> foreColor;
    std::optional<BackStyle> backStyle;
    std::optional<FillStyle> fillStyle;
    std::optional<OleColor> fillColor;
    std::optional<BorderStyle> borderStyle;
    std::optional<OleColor> borderColor;
    int borderWidth = 1;
    std::optional<Appearance> appearance;
    ButtonStyle style = ButtonStyle::Standard;
    FontDesc font{};
    bool autoSize = false;
    bool visible = true;
    std::optional<int> tabIndex;
    PictureId picture = PictureId::None;
    ChildList children{};
    // What assistive technology calls the control where it shows no text of
    // its own, as a picture: a few words on what it is and what pressing it
    // does (UTF-8).
    const char *accessibleName = nullptr;
};

inline const ControlDesc *ChildList::end() const
{
    return first + count;
}

// A top-level window: its inside, back colour, icon and children.
struct FormDesc {
    const char *name = nullptr;
    Twips clientWidth = 0;
    Twips clientHeight = 0;
    OleColor backColor = SystemColor::ButtonFace;
    PictureId icon = PictureId::None;
    ChildList children{};
    // The label whose caption is the title the window draws for itself:
    // assistive technology names the window by it.
    const char *titleLabel = nullptr;
    // Work of the program's own, done on the thread that prepares the fonts
    // while start-up goes on; what it throws ends the program with the
    // run-time error report once the window is being built. Tests plant
    // failures there.
    void (*prepareAhead)() = nullptr;
};

// Calls `visit` for each control of `children` and all they hold, each
// before what it holds.
template <typename Visit>
void forEachControl(ChildList children, const Visit &visit)
{
    for (const ControlDesc &control : children) {
        visit(control);
        forEachControl(control.children, visit);
    }
}

// What start-up can make ready before the window is built: the pictures its
// controls show and the fonts of the controls that draw text, each once, in
// the order the description lists them.
std::vector<PictureId> picturesOf(const FormDesc &desc);
std::vector<FontDesc> textFontsOf(const FormDesc &desc);

} // namespace forms
