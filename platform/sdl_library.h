// SDL2's functions, looked up in the shared library only when a window is wanted: a run without a
// window then never loads SDL and the few dozen audio, X and Wayland libraries it pulls in, which
// took longer to resolve at start than rendering a small picture.
#pragma once

#include <SDL.h>

#include <string>

namespace veltra {

// The SDL functions the window layer calls, under SDL's names without the prefix. Blit stands for
// SDL_BlitSurface and BlitScaled for SDL_BlitScaled, which are macros for these entry points.
#define VELTRA_SDL_FUNCTIONS(X)                                         \
  X(Init, SDL_Init)                                                     \
  X(QuitSubSystem, SDL_QuitSubSystem)                                   \
  X(SetHint, SDL_SetHint)                                               \
  X(SetHintWithPriority, SDL_SetHintWithPriority)                       \
  X(GetError, SDL_GetError)                                             \
  X(GetCurrentVideoDriver, SDL_GetCurrentVideoDriver)                   \
  X(GetDisplayUsableBounds, SDL_GetDisplayUsableBounds)                 \
  X(CreateWindow, SDL_CreateWindow)                                     \
  X(DestroyWindow, SDL_DestroyWindow)                                   \
  X(GetWindowID, SDL_GetWindowID)                                       \
  X(GetWindowSize, SDL_GetWindowSize)                                   \
  X(SetWindowSize, SDL_SetWindowSize)                                   \
  X(SetWindowTitle, SDL_SetWindowTitle)                                 \
  X(SetWindowPosition, SDL_SetWindowPosition)                           \
  X(GetWindowSurface, SDL_GetWindowSurface)                             \
  X(UpdateWindowSurface, SDL_UpdateWindowSurface)                       \
  X(UpdateWindowSurfaceRects, SDL_UpdateWindowSurfaceRects)             \
  X(RestoreWindow, SDL_RestoreWindow)                                   \
  X(RaiseWindow, SDL_RaiseWindow)                                       \
  X(CreateRGBSurfaceWithFormatFrom, SDL_CreateRGBSurfaceWithFormatFrom) \
  X(SetSurfaceBlendMode, SDL_SetSurfaceBlendMode)                       \
  X(Blit, SDL_UpperBlit)                                                \
  X(BlitScaled, SDL_UpperBlitScaled)                                    \
  X(FreeSurface, SDL_FreeSurface)                                       \
  X(WaitEventTimeout, SDL_WaitEventTimeout)                             \
  X(PollEvent, SDL_PollEvent)                                           \
  X(PushEvent, SDL_PushEvent)                                           \
  X(ShowMessageBox, SDL_ShowMessageBox)

struct SdlLibrary {
#define VELTRA_SDL_MEMBER(name, symbol) decltype(&::symbol) name = nullptr;
  VELTRA_SDL_FUNCTIONS(VELTRA_SDL_MEMBER)
#undef VELTRA_SDL_MEMBER
};

inline constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

// Loads the library (kept loaded until the program ends) and looks up every function. Returns
// false and says why in reason when the library or one of its functions is missing.
bool LoadSdlLibrary(const char* file, SdlLibrary& library, std::string& reason);

}  // namespace veltra
