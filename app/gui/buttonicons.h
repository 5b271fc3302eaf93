// The images that the pages' buttons show, by resource id (res/mkskin.cpp draws them).
#pragma once

namespace vc {

enum ButtonIcon : int {
    kIconStart = 141,  // "转换" and "开始": a green disc with a triangle
    kIconRemove = 142,
    kIconMoveDown = 143,
    kIconMoveUp = 144,
    kIconAdd = 145,
    kIconStop = 146,  // "停止": a red disc with a square
    kIconEditItem = 184,
};

}  // namespace vc
