/*
 * Drives an OpenGL 3.3 core context behind a device interface with numbered render states, shader
 * registers and vertex streams. Start obtains the context from an SDL window or from EGL without a
 * surface, and CreateDevice then builds the back buffer, vertex array and samplers. Setters keep a
 * shadow copy and either call OpenGL at once or only mark targets, inputs or constants as changed.
 * PrepareDraw settles what was marked just before a draw, in the order targets, program,
 * constants, attributes. Frames are drawn into an offscreen renderbuffer with the top row first,
 * and Present flips them into the window. State and draw calls go through CheckOwner, while
 * creation and read-back open a GfxContextScope.
 */
#include "Host/gfx/GfxOpenGLDevice.h"

#include "Host/gfx/GfxMemoryObjects.h"
#include "Host/gfx/GfxOpenGLObjects.h"
#include "Host/window/SdlWindow.h"
#include "Host/window/Window.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Registers of four floats each, so the vertex shadow holds 256 * 4 = 1024 floats. The same counts
// serve as the exclusive end of the dirty range when a program needs every constant.
constexpr uint32_t kVertexConstantCount = 256;
constexpr uint32_t kPixelConstantCount = 224;
constexpr uint32_t kAttributeCount = 16;

// The index of a name is its attribute location: LinkProgram binds entry i to location i, and
// AttributeLocation has to return the same numbers. Texture coordinate 3, for example, is 8 + 3 =
// 11 in both places. Reordering this table alone would feed shaders the wrong vertex data.
const char* const kAttributeNames[kAttributeCount] = {
    "aPosition",  "aBlendWeight", "aBlendIndices", "aNormal",    "aColor0",    "aColor1",    "aTangent",   "aBinormal",
    "aTexCoord0", "aTexCoord1",   "aTexCoord2",    "aTexCoord3", "aTexCoord4", "aTexCoord5", "aTexCoord6", "aTexCoord7"};

// Some states carry a float in their 32 bits, and converting the integer would give a different
// number: 0x3F800000 has to read as 1.0, not as 1065353216. Copying the bytes also avoids the
// aliasing rules a pointer cast would break.
float FloatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Values count from 1, so 4 picks kFunctions[3], GL_LEQUAL, which is the depth default in
// ResetStates. Zero and anything above 8 pass every test instead of reading outside the table.
GLenum Compare(uint32_t value) {
    static const GLenum kFunctions[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return value >= 1 && value <= 8 ? kFunctions[value - 1] : GL_ALWAYS;
}

// Shared by the colour and alpha factors. The numbers are not contiguous: 12, 13 and everything
// else not listed fall back to GL_ONE.
GLenum BlendFactor(uint32_t value) {
    switch (value) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// Value 1, the default written by ResetStates, and unlisted values both end in plain addition.
GLenum BlendOp(uint32_t value) {
    switch (value) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Values count from 1. Operations 4 and 5 stop at the ends of the stencil range, while 7 and 8
// wrap around; a value outside 1..8 keeps the stored stencil.
GLenum StencilOp(uint32_t value) {
    static const GLenum kOps[8] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return value >= 1 && value <= 8 ? kOps[value - 1] : GL_KEEP;
}

// Modes other than the three listed clamp to the edge texel, so an unlisted value still gives a
// valid wrap parameter.
GLint AddressMode(uint32_t value) {
    switch (value) {
    case eGfxAddress_Wrap: return GL_REPEAT;
    case eGfxAddress_Mirror: return GL_MIRRORED_REPEAT;
    case eGfxAddress_Border: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;
    }
}

// Callers count primitives while OpenGL counts vertices. Ten triangles need 30 vertices as a list
// but 12 as a strip or fan, because each triangle after the first adds a single vertex. For
// indexed draws the same number is the count of indices.
GLenum PrimitiveMode(uint32_t primitive, uint32_t count, GLsizei& vertices) {
    switch (primitive) {
    case eGfxPrimitive_PointList: vertices = GLsizei(count); return GL_POINTS;
    case eGfxPrimitive_LineList: vertices = GLsizei(count * 2); return GL_LINES;
    case eGfxPrimitive_LineStrip: vertices = GLsizei(count + 1); return GL_LINE_STRIP;
    case eGfxPrimitive_TriangleList: vertices = GLsizei(count * 3); return GL_TRIANGLES;
    case eGfxPrimitive_TriangleStrip: vertices = GLsizei(count + 2); return GL_TRIANGLE_STRIP;
    case eGfxPrimitive_TriangleFan: vertices = GLsizei(count + 2); return GL_TRIANGLE_FAN;
    default: vertices = 0; return GL_NONE;
    }
}

// Components, type and normalisation of a vertex element.
bool AttributeFormat(GfxDeclType type, GLint& size, GLenum& glType, GLboolean& normalized) {
    // Set ahead of the switch so that only the normalised types have to change it.
    normalized = GL_FALSE;
    switch (type) {
    case eGfxDecl_Float1: size = 1; glType = GL_FLOAT; return true;
    case eGfxDecl_Float2: size = 2; glType = GL_FLOAT; return true;
    case eGfxDecl_Float3: size = 3; glType = GL_FLOAT; return true;
    case eGfxDecl_Float4: size = 4; glType = GL_FLOAT; return true;
    // GL_BGRA in place of a component count makes OpenGL swap red and blue while fetching, so a
    // colour stored as the bytes blue, green, red, alpha arrives as RGBA. OpenGL accepts this size
    // with unsigned bytes only when normalisation is on.
    case eGfxDecl_Color: size = GL_BGRA; glType = GL_UNSIGNED_BYTE; normalized = GL_TRUE; return true;
    // Not normalised: a stored byte of 3 reaches the shader as 3.0, which suits indices. The
    // UByte4N type below would turn 255 into 1.0.
    case eGfxDecl_UByte4: size = 4; glType = GL_UNSIGNED_BYTE; return true;
    case eGfxDecl_Short2: size = 2; glType = GL_SHORT; return true;
    case eGfxDecl_Short4: size = 4; glType = GL_SHORT; return true;
    case eGfxDecl_UByte4N: size = 4; glType = GL_UNSIGNED_BYTE; normalized = GL_TRUE; return true;
    case eGfxDecl_Short2N: size = 2; glType = GL_SHORT; normalized = GL_TRUE; return true;
    case eGfxDecl_Short4N: size = 4; glType = GL_SHORT; normalized = GL_TRUE; return true;
    case eGfxDecl_UShort2N: size = 2; glType = GL_UNSIGNED_SHORT; normalized = GL_TRUE; return true;
    case eGfxDecl_UShort4N: size = 4; glType = GL_UNSIGNED_SHORT; normalized = GL_TRUE; return true;
    case eGfxDecl_Float16x2: size = 2; glType = GL_HALF_FLOAT; return true;
    case eGfxDecl_Float16x4: size = 4; glType = GL_HALF_FLOAT; return true;
    }
    // The size and type are left unwritten here, so a caller may use them only after a true
    // result. CreateVertexLayout drops the element.
    return false;
}

// Gives the position in kAttributeNames, or -1 for an element with no input. Only position, colour
// and texture coordinate look at the usage index: colour 1 goes to 5 and colour 2 is refused, but
// a second normal lands on 3 like the first, and BindAttributes then lets the later one win.
int32_t AttributeLocation(const GfxVertexElement& element) {
    switch (element.mUsage) {
    case eGfxDeclUsage_Position: return element.mUsageIndex == 0 ? 0 : -1;
    case eGfxDeclUsage_BlendWeight: return 1;
    case eGfxDeclUsage_BlendIndices: return 2;
    case eGfxDeclUsage_Normal: return 3;
    case eGfxDeclUsage_Color: return element.mUsageIndex < 2 ? 4 + element.mUsageIndex : -1;
    case eGfxDeclUsage_Tangent: return 6;
    case eGfxDeclUsage_Binormal: return 7;
    case eGfxDeclUsage_TexCoord: return element.mUsageIndex < 8 ? 8 + element.mUsageIndex : -1;
    }
    return -1;
}

} // namespace

// How the context was made: EGL without a surface, or SDL's OpenGL context of a real window.
struct GfxOpenGLDevice::Platform {
    // Start fills either the EGL pair or the SDL members, and the code below tells the two kinds
    // apart by which context is set. The display is shared by the whole process, so it is not
    // terminated with this object.
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mEglContext = EGL_NO_CONTEXT;
    // Borrowed from the game's window and not destroyed here. It is null when the current window
    // was not made for OpenGL, and Drawable then falls back to the hidden one.
    SDL_Window* mpSdlWindow = nullptr;
    SDL_GLContext mSdlContext = nullptr;
    // Holds the window context while no game window does (a window context needs a window to be current).
    SDL_Window* mpHiddenWindow = nullptr;

    // Also runs after a start that failed halfway, so each member is tested before it is released.
    // A context is first taken off the thread and then deleted, and the hidden window goes after
    // the SDL context that may be current on it.
    ~Platform() {
        if (mSdlContext) {
            SDL_GL_MakeCurrent(mpSdlWindow ? mpSdlWindow : mpHiddenWindow, nullptr);
            SDL_GL_DeleteContext(mSdlContext);
        }
        if (mpHiddenWindow) SDL_DestroyWindow(mpHiddenWindow);
        // EGL only marks a context for deletion while it is current somewhere, so it is released
        // from this thread before being destroyed.
        if (mEglContext != EGL_NO_CONTEXT) {
            eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(mDisplay, mEglContext);
        }
    }

    // EGL's display is made once and stays initialised for the process: its driver is loaded once, and
    // what the driver keeps stays attributable to it.
    static EGLDisplay SurfacelessDisplay(std::string* error) {
        // The lock covers the first attempt as well as later reads, so devices started on
        // different threads share one outcome. A failure is remembered with its text, and later
        // callers get the same message without another attempt.
        static std::mutex sLock;
        static EGLDisplay sDisplay = EGL_NO_DISPLAY;
        static std::string sError;
        static bool sbTried = false;
        std::lock_guard<std::mutex> lock(sLock);
        if (!sbTried) {
            sbTried = true;
            // Asking with EGL_NO_DISPLAY queries the client extensions, which can be read before
            // any display exists.
            if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
                sError = "EGL offers no surfaceless platform";
            } else {
                EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                EGLint major = 0, minor = 0;
                if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
                    sError = "EGL's surfaceless display cannot be used";
                else
                    sDisplay = display;
            }
        }
        // The error pointer may be null, in which case only the returned EGL_NO_DISPLAY tells of
        // the failure.
        if (sDisplay == EGL_NO_DISPLAY && error) *error = sError;
        return sDisplay;
    }

    // Makes a context that needs no window, with drawing going into framebuffer objects only. On
    // failure whatever was made stays in the members for the destructor.
    bool StartEgl(std::string* error) {
        mDisplay = SurfacelessDisplay(error);
        if (mDisplay == EGL_NO_DISPLAY) return false;
        // EGL's current API is a per-thread setting that starts as OpenGL ES. Without this call
        // the context below would be created for the wrong API.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            if (error) *error = "EGL offers no desktop OpenGL";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // With the no-config extension the context is not tied to a framebuffer configuration,
        // which fits since no EGL surface is ever used. Otherwise the first configuration that can
        // render desktop OpenGL is taken.
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!epoxy_has_egl_extension(mDisplay, "EGL_KHR_no_config_context")) {
            const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(mDisplay, wanted, &config, 1, &count) || count < 1) {
                if (error) *error = "EGL has no configuration for OpenGL";
                return false;
            }
        }
        mEglContext = eglCreateContext(mDisplay, config, EGL_NO_CONTEXT, attributes);
        if (mEglContext == EGL_NO_CONTEXT) {
            if (error) *error = "EGL made no OpenGL 3.3 core context";
            return false;
        }
        // A driver may create the context and still refuse to use it without a surface, so this is
        // tested separately. The context remains in mEglContext and the destructor destroys it.
        if (!eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mEglContext)) {
            if (error) *error = "EGL's context cannot be made current without a surface";
            return false;
        }
        return true;
    }

    // The version and profile come from the SDL attributes in force, since none are set here;
    // Start checks the resulting version afterwards. The window stays the caller's.
    bool StartSdl(SDL_Window* window, std::string* error) {
        mpSdlWindow = window;
        mSdlContext = SDL_GL_CreateContext(window);
        if (!mSdlContext) {
            if (error) *error = std::string("the window made no OpenGL 3.3 core context: ") + SDL_GetError();
            return false;
        }
        if (SDL_GL_MakeCurrent(window, mSdlContext) != 0) {
            if (error) *error = std::string("the window's OpenGL context cannot be made current: ") + SDL_GetError();
            return false;
        }
        return true;
    }

    // The window the context is current on: the game window, else the hidden one (made when first needed).
    SDL_Window* Drawable() {
        // SDL ties a current context to a window, so there has to be one even while nothing is
        // shown. The hidden window is one pixel in size, is created at most once as long as that
        // succeeds, and is kept until the platform is destroyed.
        if (mpSdlWindow) return mpSdlWindow;
        if (!mpHiddenWindow) mpHiddenWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return mpHiddenWindow;
    }

    // With false the context is taken off the calling thread, which has to happen before another
    // thread can make it current. When no context was made, neither branch does anything.
    void Bind(bool bind) {
        if (mSdlContext)
            SDL_GL_MakeCurrent(Drawable(), bind ? mSdlContext : nullptr);
        else if (mEglContext != EGL_NO_CONTEXT)
            eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, bind ? mEglContext : EGL_NO_CONTEXT);
    }
};

// ---- Start and the adapter --------------------------------------------------------------------------------------

GfxOpenGLDevice::GfxOpenGLDevice() : mpShared(std::make_shared<GLShared>()) {
    // mpShared is reference-counted and also handed to the objects the device creates, so it can
    // outlive the device. The destructor clears this back pointer.
    mpShared->mpDevice = this;
    // The constant shadows exist at full size from the start, which lets SetShaderConstants work
    // with ranges and compare against them without allocating. Their sizes also give the register
    // limit there.
    mConstants[eGfxShader_Vertex].assign(kVertexConstantCount * 4, 0.0f);
    mConstants[eGfxShader_Pixel].assign(kPixelConstantCount * 4, 0.0f);
}

// If Start fails, the half-started device is destroyed on return and releases the context members
// it had filled. The reason is in the error text when a pointer for it was given.
std::unique_ptr<GfxDevice> GfxOpenGLDevice::Create(const GfxStartSettings& settings, std::string* error) {
    std::unique_ptr<GfxOpenGLDevice> device(new GfxOpenGLDevice());
    if (!device->Start(settings, error)) return nullptr;
    return device;
}

// Obtains a context and reads what it offers, but creates no drawing objects; CreateDevice does
// that later.
bool GfxOpenGLDevice::Start(const GfxStartSettings& settings, std::string* error) {
    mpWindow = settings.mpWindow;
    mpPlatform = std::make_unique<Platform>();
    // A null window, or one of another kind, gives null here and leads to the EGL path. The window
    // is still remembered in mpWindow, so Present can pass it a colour.
    auto* sdl = dynamic_cast<SdlWindow*>(settings.mpWindow);
    if (sdl && sdl->IsOpenGL() && sdl->GetSdlWindow()) {
        if (!mpPlatform->StartSdl(sdl->GetSdlWindow(), error)) return false;
    } else if (!mpPlatform->StartEgl(error)) {
        return false;
    }
    // epoxy encodes the version as ten times the major plus the minor number, so 3.3 is 33 and the
    // message splits it with / 10 and % 10. The query needs a current context and therefore comes
    // after the platform start.
    if (epoxy_gl_version() < 33) {
        if (error) *error = "the driver offers OpenGL " + std::to_string(epoxy_gl_version() / 10) + "." +
                            std::to_string(epoxy_gl_version() % 10) + ", not 3.3";
        return false;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    mRenderer = renderer ? renderer : "unknown renderer";
    ReadCaps();
    return true;
}

// Objects are deleted only if this thread owns the context, because OpenGL calls without it would
// reach nothing or another context. The platform goes last, as ReleaseDevice and DeleteRetired
// still need the context.
GfxOpenGLDevice::~GfxOpenGLDevice() {
    if (IsContextOwner()) {
        if (mbHasDevice) ReleaseDevice();
        mpShared->DeleteRetired();
    }
    {
        // The flag and the back pointer change together under the shared lock, so code taking that
        // lock does not see a live flag beside a null device.
        std::lock_guard<std::mutex> lock(mpShared->mLock);
        mpShared->mbAlive.store(false, std::memory_order_release);
        mpShared->mpDevice = nullptr;
    }
    mpPlatform.reset();
}

// An EGL context has no tie to a window, so for it only the remembered pointer changes.
void GfxOpenGLDevice::SetWindow(Window* window) {
    CheckOwner();
    mpWindow = window;
    if (!mpPlatform->mSdlContext) return;
    // A window context follows to the new window when it is one made for OpenGL; else it stays current on a
    // hidden window of its own and presents nowhere.
    auto* sdl = dynamic_cast<SdlWindow*>(window);
    // Drawable reads this member, so it has to be updated before the context is made current
    // again. A null window takes the same route as a window without OpenGL.
    mpPlatform->mpSdlWindow = sdl && sdl->IsOpenGL() ? sdl->GetSdlWindow() : nullptr;
    SDL_GL_MakeCurrent(mpPlatform->Drawable(), mpPlatform->mSdlContext);
}

void GfxDevice::ThreadEnds() {
    // SDL keeps the current window context per thread; threads it did not make are not cleaned up for.
    SDL_TLSCleanup();
}

void GfxOpenGLDevice::BindContext(bool bind) {
    if (!mpPlatform) return;
    // Whichever thread takes or gives up the context deletes what threads without it dropped.
    if (!bind) mpShared->DeleteRetired();
    // Deletion needs the context current on this thread. That is why the retired objects are
    // handled before the context is given up, but after it is taken.
    mpPlatform->Bind(bind);
    if (bind) mpShared->DeleteRetired();
}

size_t GfxOpenGLDevice::GetRetiredCount() const { return mpShared->GetRetiredCount(); }

// Runs once from Start with the context current. GetAdapterCaps and GetDeviceCaps then copy the
// stored result without asking the driver again.
void GfxOpenGLDevice::ReadCaps() {
    mCaps.mVertexShaderVersion = GfxVertexShaderVersion(3, 0);
    mCaps.mPixelShaderVersion = GfxPixelShaderVersion(3, 0);
    GLint targets = 1, buffers = 1;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &targets);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &buffers);
    // A target needs both an attachment point and a draw buffer, so the smaller limit counts: 8
    // attachments with 4 draw buffers give 4. The lower bound of 1 also covers a query that
    // reported nothing useful.
    mCaps.mMaxSimultaneousTargets = uint32_t(std::max(1, std::min(targets, buffers)));
    mbAnisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    mCaps.mMaxAnisotropy = 1;
    // The limit may be queried only where the extension exists. Without it the value stays 1, and
    // SetSamplerState leaves the anisotropy parameter alone.
    if (mbAnisotropy) {
        GLfloat largest = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
        mCaps.mMaxAnisotropy = uint32_t(std::max(1.0f, largest));
    }
    mCaps.mbMipLinearFilter = true;
    mCaps.mbAnisotropicMinFilter = mbAnisotropy;
    mCaps.mbBorderAddress = true;
    mCaps.mbPixelShaderGradients = true;
    mCaps.mbIndependentTargetBitDepths = true;
    mCaps.mDeclTypes = 0xFFFFFFFFu;
    // Debug groups are part of OpenGL from 4.3 and buffer storage from 4.4. Older contexts can
    // offer either through the extension named, so both ways are checked.
    mbDebugGroups = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    mpShared->mbBufferStorage = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage");
}

GfxResult GfxOpenGLDevice::GetAdapterCaps(GfxCaps& caps) const {
    caps = mCaps;
    return eGfxResult_Ok;
}

GfxResult GfxOpenGLDevice::GetDeviceCaps(GfxCaps& caps) const {
    // The values are the same as in GetAdapterCaps, but they are given out only between
    // CreateDevice and ReleaseDevice.
    if (!mbHasDevice) return eGfxResult_InvalidCall;
    caps = mCaps;
    return eGfxResult_Ok;
}

GfxResult GfxOpenGLDevice::GetDisplayFormat(GfxFormat& format) const {
    format = eGfxFormat_X8R8G8B8;
    return eGfxResult_Ok;
}

// The order of the tests matters: the NULL format is settled before the look at its OpenGL format,
// and depth usage before the line that turns depth formats away. A depth format is therefore
// accepted only when the usage asks for depth.
bool GfxOpenGLDevice::CheckFormat(uint32_t usage, GfxResourceType type, GfxFormat format) const {
    const GLFormat gl = GLFormatOf(format);
    const bool texture = type == eGfxResourceType_Texture;
    if (format == eGfxFormat_NULL) return (usage & eGfxUsage_RenderTarget) && !texture;
    if (!gl.mbKnown) return false;
    if (usage & eGfxUsage_DepthStencil) return gl.mbDepth;
    if (gl.mbDepth) return false;
    // A swizzle rearranges channels when a texture is sampled, not when it is drawn into, so
    // formats that depend on one cannot be targets. Compressed formats cannot be rendered to
    // either.
    if (usage & eGfxUsage_RenderTarget) return !gl.mbCompressed && !gl.mbSwizzle;
    if (usage & eGfxUsage_QueryVertexTexture) return !gl.mbCompressed;
    return true;
}

// Each format is judged alone as a surface; no combination of two accepted formats is ruled out
// here.
bool GfxOpenGLDevice::CheckDepthStencilMatch(GfxFormat target, GfxFormat depth) const {
    return CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Surface, target) &&
           CheckFormat(eGfxUsage_DepthStencil, eGfxResourceType_Surface, depth);
}

// ---- The device -------------------------------------------------------------------------------------------------

bool GfxOpenGLDevice::MakeBackBuffer(std::string* error) {
    // Takes its size from mParams, so callers store the new parameters before MakeBackBuffer runs.
    // The renderbuffer name passes to the returned GLSurface.
    auto Renderbuffer = [&](GLenum internal, GfxFormat format, uint32_t usage) {
        GLuint name = 0;
        glGenRenderbuffers(1, &name);
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(mParams.mWidth), GLsizei(mParams.mHeight));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        GfxSurfaceDesc desc;
        desc.mFormat = format;
        desc.mUsage = usage;
        desc.mWidth = mParams.mWidth;
        desc.mHeight = mParams.mHeight;
        return std::make_shared<GLSurface>(mpShared, mpShared->NextId(), desc, name);
    };
    // The storage is RGBA8 whatever format was asked for, while the description reports the
    // requested one. ReadBackBuffer and Present rely on the four-byte layout.
    mpBackBuffer = Renderbuffer(GL_RGBA8, mParams.mFormat, eGfxUsage_RenderTarget);
    mpAutoDepth.reset();
    if (mParams.mbAutoDepthStencil) {
        const GLFormat depth = GLFormatOf(mParams.mDepthStencilFormat);
        // A requested format that is not a depth format in OpenGL terms gets 24 bits of depth with
        // 8 of stencil as storage, while the description keeps the request.
        mpAutoDepth = Renderbuffer(depth.mbDepth ? depth.mInternal : GL_DEPTH24_STENCIL8, mParams.mDepthStencilFormat,
                                   eGfxUsage_DepthStencil);
    }
    // Targets from before a reset are let go, otherwise they would stay attached beside the new
    // back buffer, possibly with another size.
    for (auto& target : mTargets) target.reset();
    mTargets[0] = mpBackBuffer;
    mpDepth = mpAutoDepth;
    // The check below looks at the framebuffer that is bound, so the new surfaces have to be
    // attached now instead of at the first draw.
    mbTargetsDirty = true;
    FlushTargets();
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error) *error = "the back buffer cannot be drawn into";
        return false;
    }
    return true;
}

// Shadow values and OpenGL state have to agree after this, because SetRenderState skips a value
// equal to its shadow. If a default were changed in only one of the two, setting that default
// later would have no effect on drawing. It needs mParams, and the samplers already generated.
void GfxOpenGLDevice::ResetStates() {
    std::fill(std::begin(mStates), std::end(mStates), 0u);
    // The classic device's defaults.
    mStates[eGfxRS_ZEnable] = 1;
    mStates[eGfxRS_ZWriteEnable] = 1;
    // In the numbering of Compare, 4 is GL_LEQUAL, which matches the glDepthFunc call below.
    mStates[eGfxRS_ZFunc] = 4;
    mStates[eGfxRS_CullMode] = eGfxCull_CounterClockwise;
    mStates[eGfxRS_FillMode] = eGfxFill_Solid;
    // Through BlendFactor, 2 is GL_ONE and 1 is GL_ZERO, so the source replaces the destination.
    // Through BlendOp, 1 is addition.
    mStates[eGfxRS_SrcBlend] = mStates[eGfxRS_SrcBlendAlpha] = 2;
    mStates[eGfxRS_DestBlend] = mStates[eGfxRS_DestBlendAlpha] = 1;
    mStates[eGfxRS_BlendOp] = mStates[eGfxRS_BlendOpAlpha] = 1;
    mStates[eGfxRS_ColorWriteEnable] = 0xF;
    // 8 passes every pixel, and the operation value 1 on the next line keeps the stencil.
    mStates[eGfxRS_StencilFunc] = 8;
    mStates[eGfxRS_StencilFail] = mStates[eGfxRS_StencilZFail] = mStates[eGfxRS_StencilPass] = 1;
    mStates[eGfxRS_StencilMask] = mStates[eGfxRS_StencilWriteMask] = 0xFFFFFFFFu;
    mStates[eGfxRS_AlphaFunc] = 8;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0xFFFFFFFFu);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Sampler objects take precedence over the parameters of the texture bound to the same unit,
    // so filtering and wrapping belong to the slot and not to the texture.
    for (uint32_t slot = 0; slot < kGfxSamplerCount; ++slot) {
        uint32_t* s = mSamplerStates[slot];
        std::fill(s, s + kGfxSamplerStateCount, 0u);
        s[eGfxSS_AddressU] = s[eGfxSS_AddressV] = s[eGfxSS_AddressW] = eGfxAddress_Wrap;
        s[eGfxSS_MagFilter] = s[eGfxSS_MinFilter] = eGfxFilter_Point;
        s[eGfxSS_MaxAnisotropy] = 1;
        glSamplerParameteri(mSamplers[slot], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(mSamplers[slot], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glSamplerParameteri(mSamplers[slot], GL_TEXTURE_WRAP_R, GL_REPEAT);
        glSamplerParameteri(mSamplers[slot], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(mSamplers[slot], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    mViewport = GfxViewport{0, 0, mParams.mWidth, mParams.mHeight, 0.0f, 1.0f};
    mScissor = GfxRect{0, 0, int32_t(mParams.mWidth), int32_t(mParams.mHeight)};
    glViewport(0, 0, GLsizei(mParams.mWidth), GLsizei(mParams.mHeight));
    glDepthRange(0.0, 1.0);
    glScissor(0, 0, GLsizei(mParams.mWidth), GLsizei(mParams.mHeight));
}

// Order counts here: names are generated first, the back buffer is then attached to the new
// framebuffer, and ResetStates comes after because it writes to the samplers. A second call
// without ReleaseDevice in between is refused, as is a size of zero.
GfxResult GfxOpenGLDevice::CreateDevice(const GfxPresentParams& params, uint32_t) {
    CheckOwner();
    if (mbHasDevice) return eGfxResult_InvalidCall;
    if (params.mWidth == 0 || params.mHeight == 0) return eGfxResult_InvalidCall;
    mParams = params;
    glGenFramebuffers(1, &mFramebuffer);
    glGenFramebuffers(1, &mReadFramebuffer);
    glGenVertexArrays(1, &mVertexArray);
    glGenBuffers(GLsizei(kStreamCount), mScratchBuffers);
    glGenSamplers(GLsizei(kGfxSamplerCount), mSamplers);
    // A core context needs a vertex array for attribute pointers and draws. This one stays bound
    // for the life of the device, so the index buffer and attributes it holds can be tracked by
    // mBoundIndicesId and mAttributes.
    glBindVertexArray(mVertexArray);
    for (uint32_t unit = 0; unit < kGfxSamplerCount; ++unit) glBindSampler(unit, mSamplers[unit]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFramebuffer);
    if (!MakeBackBuffer(nullptr)) {
        // ReleaseDevice returns at once when no device is flagged, so the flag is raised for a
        // moment to have the names generated above deleted.
        mbHasDevice = true;
        ReleaseDevice();
        return eGfxResult_NotAvailable;
    }
    ResetStates();
    // An interval of 1 makes buffer swaps wait for the display's vertical refresh. An EGL context
    // has no window to swap and is left out.
    if (mpPlatform->mSdlContext) SDL_GL_SetSwapInterval(1);
    mbHasDevice = true;
    return eGfxResult_Ok;
}

// Keeps the framebuffers, vertex array, samplers and linked programs, and replaces the back
// buffer, states and bindings. Callers have to set streams, indices, layout and shaders again
// before drawing. Shader constants keep their values.
GfxResult GfxOpenGLDevice::ResetDevice(const GfxPresentParams& params) {
    CheckOwner();
    if (!mbHasDevice || params.mWidth == 0 || params.mHeight == 0) return eGfxResult_InvalidCall;
    mParams = params;
    if (!MakeBackBuffer(nullptr)) return eGfxResult_NotAvailable;
    ResetStates();
    // Makes BindAttributes specify every location again at the next draw. mBoundIndicesId is left
    // alone, because the vertex array survives a reset and still holds that index buffer.
    mbAttributesKnown = false;
    mbInputsChanged = true;
    mMemoryStreams = 0;
    for (Stream& stream : mStreams) stream = Stream();
    mpIndices = nullptr;
    mIndicesId = 0;
    mpGLIndices = nullptr;
    mpLayout = nullptr;
    mLayoutId = 0;
    mpShaders[0] = mpShaders[1] = nullptr;
    return eGfxResult_Ok;
}

// Can be called more than once; without a device it returns at once. References to surfaces go
// first, then programs and OpenGL names, then the cached knowledge about them, so that a later
// CreateDevice starts from nothing known.
void GfxOpenGLDevice::ReleaseDevice() {
    CheckOwner();
    if (!mbHasDevice) return;
    mpBackBuffer.reset();
    mpAutoDepth.reset();
    mpDepth.reset();
    for (auto& target : mTargets) target.reset();
    for (auto& entry : mPrograms) glDeleteProgram(entry.second.mProgram);
    mPrograms.clear();
    // With mProgram at 0, the next PrepareDraw sees a change of program and uploads every
    // constant. mpProgramEntry points into the map just emptied, so it must be cleared as well.
    mProgram = 0;
    mpProgramEntry = nullptr;
    mbAttributesKnown = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glDeleteFramebuffers(1, &mFramebuffer);
    glDeleteFramebuffers(1, &mReadFramebuffer);
    glDeleteVertexArrays(1, &mVertexArray);
    glDeleteBuffers(GLsizei(kStreamCount), mScratchBuffers);
    std::fill(std::begin(mScratchBuffers), std::end(mScratchBuffers), 0u);
    glDeleteSamplers(GLsizei(kGfxSamplerCount), mSamplers);
    mFramebuffer = mReadFramebuffer = mVertexArray = 0;
    // The attachment record described the framebuffer just deleted. If it were kept, FlushTargets
    // could find matching ids and leave a new framebuffer without attachments.
    mbAttachedKnown = false;
    // The index buffer binding lived in the deleted vertex array, so the next indexed draw has to
    // bind its buffer again.
    mBoundIndicesId = 0;
    std::fill(std::begin(mSamplers), std::end(mSamplers), 0u);
    for (Stream& stream : mStreams) stream = Stream();
    mbInputsChanged = true;
    mMemoryStreams = 0;
    mpIndices = nullptr;
    mIndicesId = 0;
    mpGLIndices = nullptr;
    mpLayout = nullptr;
    mLayoutId = 0;
    mpShaders[0] = mpShaders[1] = nullptr;
    mbHasDevice = false;
    mbInScene = false;
}

GfxResult GfxOpenGLDevice::Present() {
    CheckOwner();
    if (!mbHasDevice) return eGfxResult_InvalidCall;
    // Objects dropped by threads without the context are deleted here once per frame, in addition
    // to when the context changes hands.
    mpShared->DeleteRetired();
    if (mpPlatform->mSdlContext && mpPlatform->mpSdlWindow) {
        int width = 0, height = 0;
        // The drawable size is in pixels and can differ from the window's size in screen units on
        // high-density displays, so it is asked for at every frame.
        SDL_GL_GetDrawableSize(mpPlatform->mpSdlWindow, &width, &height);
        // The framebuffer is the draw target while the back buffer is attached, and is then bound
        // for reading, as in ReadSurface. Framebuffer 0 below is the window's own.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mReadFramebuffer);
        mpBackBuffer->Attach(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFramebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // A blit obeys the scissor test and the sRGB setting. Left on, they would cut the frame or
        // convert its colours a second time, so both are turned off and put back from the shadow
        // states after the swap.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Equal sizes copy texel for texel; otherwise the frame is scaled to the window and
        // filtered linearly.
        const bool same = uint32_t(width) == mParams.mWidth && uint32_t(height) == mParams.mHeight;
        // Rows are kept top first: the one flip of the frame happens here.
        glBlitFramebuffer(0, 0, GLint(mParams.mWidth), GLint(mParams.mHeight), 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(mpPlatform->mpSdlWindow);
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        if (mStates[eGfxRS_ScissorTestEnable]) glEnable(GL_SCISSOR_TEST);
        if (mStates[eGfxRS_SrgbWriteEnable]) glEnable(GL_FRAMEBUFFER_SRGB);
        // Makes the next FlushTargets bind the drawing framebuffer again. The surfaces are
        // unchanged, so the id comparison there still avoids attaching them anew.
        mbTargetsDirty = true;
    } else if (mpWindow && mpWindow->Exists()) {
        // A window that cannot show the frame is told its colour at the centre.
        GfxImage image;
        uint8_t pixel[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mReadFramebuffer);
        mpBackBuffer->Attach(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads a single pixel, for example (640, 360) of a 1280 by 720 frame. Reading back makes
        // the processor wait until drawing has finished.
        glReadPixels(GLint(mParams.mWidth / 2), GLint(mParams.mHeight / 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        mpWindow->PresentClear(float(pixel[0]) / 255.0f, float(pixel[1]) / 255.0f, float(pixel[2]) / 255.0f);
    } else {
        // With nowhere to show the frame there is no swap to submit the work, so the queued
        // commands are sent on explicitly.
        glFlush();
    }
    return eGfxResult_Ok;
}

// ---- Objects ----------------------------------------------------------------------------------------------------

std::shared_ptr<GfxTexture> GfxOpenGLDevice::CreateTexture(const GfxTextureDesc& desc, GfxResult* result) {
    if (result) *result = eGfxResult_Ok;
    const GfxFormatInfo info = GfxGetFormatInfo(desc.mFormat);
    if (desc.mWidth == 0 || desc.mHeight == 0 || !info.mbKnown) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    // These pools live in main memory and need no context. The callback holds its own reference to
    // the shared block, so the texture can go on drawing ids after the device is gone.
    if (desc.mPool == eGfxPool_System || desc.mPool == eGfxPool_Scratch) {
        auto shared = mpShared;
        return std::make_shared<GfxMemoryTexture>(shared->NextId(), desc, [shared] { return shared->NextId(); });
    }
    const GfxContextScope context(this);
    // Only the target bits of the usage are passed on; other usage flags do not affect whether the
    // format is accepted.
    if (!CheckFormat(desc.mUsage & (eGfxUsage_RenderTarget | eGfxUsage_DepthStencil), eGfxResourceType_Texture, desc.mFormat)) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    // Older errors are drained, so that the one read after the creation is the creation's own.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto texture = std::make_shared<GLTexture>(mpShared, mpShared->NextId(), desc);
    // OpenGL reports failed storage only through its error state, so both the object and that
    // state are looked at. The texture is released on return.
    if (!texture->IsValid() || glGetError() == GL_OUT_OF_MEMORY) {
        if (result) *result = eGfxResult_OutOfVideoMemory;
        return nullptr;
    }
    return texture;
}

std::shared_ptr<GfxSurface> GfxOpenGLDevice::CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                                                GfxResult* result) {
    const GfxContextScope context(this);
    if (result) *result = eGfxResult_Ok;
    if (width == 0 || height == 0 || !CheckFormat(eGfxUsage_RenderTarget, eGfxResourceType_Surface, format)) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    GfxSurfaceDesc desc;
    desc.mFormat = format;
    desc.mUsage = eGfxUsage_RenderTarget;
    desc.mWidth = width;
    desc.mHeight = height;
    GLuint name = 0;
    // "NULL" keeps nothing: binding it draws into no colour.
    if (format != eGfxFormat_NULL) {
        glGenRenderbuffers(1, &name);
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        glRenderbufferStorage(GL_RENDERBUFFER, GLFormatOf(format).mInternal, GLsizei(width), GLsizei(height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // For the NULL format the name is still 0 and no colour attachment is made. The surface
    // nevertheless carries its size, which SetRenderTarget uses for the viewport.
    return std::make_shared<GLSurface>(mpShared, mpShared->NextId(), desc, name);
}

std::shared_ptr<GfxBuffer> GfxOpenGLDevice::CreateBuffer(const GfxBufferDesc& desc, GfxResult* result) {
    if (result) *result = eGfxResult_Ok;
    if (desc.mBytes == 0) {
        if (result) *result = eGfxResult_InvalidCall;
        return nullptr;
    }
    // A buffer in these pools is plain memory. As a vertex stream it is copied to a scratch buffer
    // for every draw, and as an index buffer it is not usable: SetIndices finds no GLBuffer in it
    // and DrawIndexedPrimitive refuses the draw.
    if (desc.mPool == eGfxPool_System || desc.mPool == eGfxPool_Scratch)
        return std::make_shared<GfxMemoryBuffer>(mpShared->NextId(), desc);
    const GfxContextScope context(this);
    auto buffer = std::make_shared<GLBuffer>(mpShared, mpShared->NextId(), desc);
    if (!buffer->IsValid()) {
        if (result) *result = eGfxResult_OutOfVideoMemory;
        return nullptr;
    }
    return buffer;
}

std::shared_ptr<GfxShader> GfxOpenGLDevice::CreateShader(GfxShaderKind kind, const std::string& text, std::string* error) {
    const GfxContextScope context(this);
    const GLuint name = glCreateShader(kind == eGfxShader_Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    // The length is passed explicitly, so the source is read by its size and not up to a
    // terminating zero.
    const GLint length = GLint(text.size());
    glShaderSource(name, 1, &source, &length);
    glCompileShader(name);
    GLint compiled = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        if (error) {
            GLint logLength = 0;
            glGetShaderiv(name, GL_INFO_LOG_LENGTH, &logLength);
            // OpenGL counts the terminating zero in the log length and may report 0 for an empty
            // log, hence at least one character. Assigning through c_str() cuts the text at the
            // first zero, so no padding ends up in the message.
            std::string log(size_t(std::max(logLength, 1)), '\0');
            glGetShaderInfoLog(name, GLsizei(log.size()), nullptr, log.data());
            *error = log.c_str();
        }
        glDeleteShader(name);
        return nullptr;
    }
    return std::make_shared<GLShader>(mpShared, mpShared->NextId(), kind, name);
}

std::shared_ptr<GfxVertexLayout> GfxOpenGLDevice::CreateVertexLayout(const std::vector<GfxVertexElement>& elements) {
    // What each element binds is worked out here once, not at every draw; elements without a place are left out.
    std::vector<GLAttribute> attributes;
    for (const GfxVertexElement& element : elements) {
        GLAttribute attribute;
        const int32_t location = AttributeLocation(element);
        // BindAttributes uses the stream number as an index and a bit position without testing it
        // again, so the bound has to hold here. AttributeFormat comes last in the condition and
        // fills the attribute as it checks it.
        if (location < 0 || element.mStream >= 16 ||
            !AttributeFormat(element.mType, attribute.mSize, attribute.mType, attribute.mNormalized))
            continue;
        attribute.mStream = element.mStream;
        attribute.mLocation = uint32_t(location);
        attribute.mOffset = element.mOffset;
        attributes.push_back(attribute);
    }
    return std::make_shared<GLLayout>(mpShared->NextId(), elements, std::move(attributes));
}

// Copies a whole texture from main memory to the driver. The level count, face count and format
// must match, because the loops run over the source and hand its bytes over without conversion.
GfxResult GfxOpenGLDevice::UpdateTexture(GfxTexture* source, GfxTexture* destination) {
    const GfxContextScope context(this);
    auto* from = dynamic_cast<GfxMemoryTexture*>(source);
    auto* to = dynamic_cast<GLTexture*>(destination);
    if (!from || !to || from->GetLevelCount() != to->GetLevelCount() || from->GetDesc().mFormat != to->GetDesc().mFormat ||
        from->GetFaceCount() != to->GetFaceCount())
        return eGfxResult_InvalidCall;
    // The argument order differs between the two objects: Upload takes the face first, GetLevel
    // the level first.
    for (uint32_t face = 0; face < from->GetFaceCount(); ++face)
        for (uint32_t level = 0; level < from->GetLevelCount(); ++level)
            to->Upload(face, level, from->GetLevel(level, face).mBytes.data());
    return eGfxResult_Ok;
}

// The caller's memory must hold width * height pixels of the given format and type, as no size is
// passed to check against. Rows come out top first, the order in which the device draws them, so
// no flip is needed.
void GfxOpenGLDevice::ReadSurface(GLSurface* surface, uint32_t glFormat, uint32_t glType, void* pixels, uint32_t width,
                                  uint32_t height) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mReadFramebuffer);
    surface->Attach(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFramebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are written without padding. With OpenGL's default alignment of 4, a row of five 16-bit
    // pixels would take 12 bytes instead of 10 and every following row would be shifted.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), glFormat, glType, pixels);
    // Attaching texture 0 empties the attachment point whatever kind of object was on it, so the
    // surface is not kept in use by the reading framebuffer.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
}

GfxResult GfxOpenGLDevice::GetRenderTargetData(GfxSurface* target, GfxSurface* destination) {
    const GfxContextScope context(this);
    auto* from = dynamic_cast<GLSurface*>(target);
    auto* to = dynamic_cast<GfxMemorySurface*>(destination);
    if (!from || !to || !from->HasStorage()) return eGfxResult_InvalidCall;
    const GfxSurfaceDesc a = from->GetDesc(), b = to->GetDesc();
    const GLFormat format = GLFormatOf(a.mFormat);
    // ReadSurface writes straight into the destination's memory, so sizes and formats have to be
    // equal; nothing is scaled or converted. Depth and compressed formats are out because the
    // surface is read as a colour attachment.
    if (a.mWidth != b.mWidth || a.mHeight != b.mHeight || a.mFormat != b.mFormat || format.mbDepth || format.mbCompressed ||
        !format.mbKnown)
        return eGfxResult_InvalidCall;
    ReadSurface(from, format.mFormat, format.mType, to->GetLevel().mBytes.data(), a.mWidth, a.mHeight);
    return eGfxResult_Ok;
}

bool GfxOpenGLDevice::ReadBackBuffer(GfxImage& image) {
    const GfxContextScope context(this);
    if (!mbHasDevice) return false;
    image.mWidth = mParams.mWidth;
    image.mHeight = mParams.mHeight;
    // The width is widened before multiplying, so the product is not computed in 32 bits. A 1280
    // by 720 image takes 3,686,400 bytes.
    image.mPixels.assign(size_t(image.mWidth) * image.mHeight * 4, 0);
    ReadSurface(mpBackBuffer.get(), GL_RGBA, GL_UNSIGNED_BYTE, image.mPixels.data(), image.mWidth, image.mHeight);
    // The back buffer keeps no alpha of its own.
    for (size_t i = 3; i < image.mPixels.size(); i += 4) image.mPixels[i] = 255;
    return true;
}

// ---- State ------------------------------------------------------------------------------------------------------

void GfxOpenGLDevice::ApplyBlend() {
    // Without separate alpha blending the alpha channel follows the colour settings. Source 5 and
    // destination 6 then give GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA for all four channels, and
    // the stored alpha values wait unused until the switch is set.
    const bool separate = mStates[eGfxRS_SeparateAlphaBlendEnable] != 0;
    const uint32_t srcAlpha = separate ? mStates[eGfxRS_SrcBlendAlpha] : mStates[eGfxRS_SrcBlend];
    const uint32_t destAlpha = separate ? mStates[eGfxRS_DestBlendAlpha] : mStates[eGfxRS_DestBlend];
    glBlendFuncSeparate(BlendFactor(mStates[eGfxRS_SrcBlend]), BlendFactor(mStates[eGfxRS_DestBlend]), BlendFactor(srcAlpha),
                        BlendFactor(destAlpha));
    glBlendEquationSeparate(BlendOp(mStates[eGfxRS_BlendOp]),
                            BlendOp(separate ? mStates[eGfxRS_BlendOpAlpha] : mStates[eGfxRS_BlendOp]));
}

void GfxOpenGLDevice::ApplyStencil() {
    // OpenGL takes function, reference and mask in one call, so a change to one sends all three.
    // The reference is cut to the 8 bits of the stencil: 0x1FF becomes 0xFF.
    glStencilFunc(Compare(mStates[eGfxRS_StencilFunc]), GLint(mStates[eGfxRS_StencilRef] & 0xFF), mStates[eGfxRS_StencilMask]);
}

void GfxOpenGLDevice::ApplyDepthBias() {
    // Both states hold float bits. The offset is enabled for fills, lines and points alike, since
    // the fill mode can turn triangles into any of these.
    const float bias = FloatOf(mStates[eGfxRS_DepthBias]);
    const float slope = FloatOf(mStates[eGfxRS_SlopeScaleDepthBias]);
    const bool on = bias != 0.0f || slope != 0.0f;
    for (GLenum mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) {
        if (on)
            glEnable(mode);
        else
            glDisable(mode);
    }
    // The bias is in depth units of 0..1; a 24-bit depth buffer resolves 2^-24.
    if (on) glPolygonOffset(slope, bias * 16777216.0f);
}

void GfxOpenGLDevice::SetRenderState(uint32_t state, uint32_t value) {
    CheckOwner();
    // Skipping equal values saves driver calls, but it is valid only while the shadow matches
    // OpenGL. Code that changes such state on the side, like Clear and Present, therefore has to
    // put it back.
    if (state >= kGfxRenderStateCount || mStates[state] == value) return;
    // Stored before the switch, because the helpers below read the shadow and not the argument.
    mStates[state] = value;
    switch (state) {
    case eGfxRS_ZEnable: value ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST); break;
    case eGfxRS_ZWriteEnable: glDepthMask(value ? GL_TRUE : GL_FALSE); break;
    case eGfxRS_ZFunc: glDepthFunc(Compare(value)); break;
    case eGfxRS_CullMode:
        // Clockwise faces (rows from the top) are front faces: what OpenGL counts counter-clockwise.
        if (value == eGfxCull_None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(value == eGfxCull_Clockwise ? GL_FRONT : GL_BACK);
        }
        break;
    case eGfxRS_FillMode:
        glPolygonMode(GL_FRONT_AND_BACK, value == eGfxFill_Point ? GL_POINT : value == eGfxFill_Wireframe ? GL_LINE : GL_FILL);
        break;
    case eGfxRS_AlphaBlendEnable: value ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
    case eGfxRS_SrcBlend:
    case eGfxRS_DestBlend:
    case eGfxRS_SrcBlendAlpha:
    case eGfxRS_DestBlendAlpha:
    case eGfxRS_BlendOp:
    case eGfxRS_BlendOpAlpha:
    case eGfxRS_SeparateAlphaBlendEnable: ApplyBlend(); break;
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, so 7 writes colour and leaves the
    // alpha alone.
    case eGfxRS_ColorWriteEnable: glColorMask(value & 1 ? GL_TRUE : GL_FALSE, value & 2 ? GL_TRUE : GL_FALSE,
                                              value & 4 ? GL_TRUE : GL_FALSE, value & 8 ? GL_TRUE : GL_FALSE); break;
    case eGfxRS_StencilEnable: value ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST); break;
    case eGfxRS_StencilFunc:
    case eGfxRS_StencilRef:
    case eGfxRS_StencilMask: ApplyStencil(); break;
    case eGfxRS_StencilFail:
    case eGfxRS_StencilZFail:
    case eGfxRS_StencilPass:
        // The three operations go to OpenGL together; the two that did not change come from the
        // shadow.
        glStencilOp(StencilOp(mStates[eGfxRS_StencilFail]), StencilOp(mStates[eGfxRS_StencilZFail]),
                    StencilOp(mStates[eGfxRS_StencilPass]));
        break;
    // OpenGL applies this mask to clears as well, so Clear opens it for the moment and then
    // restores this value.
    case eGfxRS_StencilWriteMask: glStencilMask(value); break;
    case eGfxRS_ScissorTestEnable: value ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST); break;
    case eGfxRS_SlopeScaleDepthBias:
    case eGfxRS_DepthBias: ApplyDepthBias(); break;
    case eGfxRS_SrgbWriteEnable: value ? glEnable(GL_FRAMEBUFFER_SRGB) : glDisable(GL_FRAMEBUFFER_SRGB); break;
    default:
        // Alpha testing is done by the program epilogue from these values; lighting and depth bounds have no
        // counterpart here.
        break;
    }
}

void GfxOpenGLDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    CheckOwner();
    uint32_t slot = 0;
    // Sampler numbers are mapped to slots, and an unmapped number is ignored. Without a device
    // there are no sampler objects to write to, so nothing is stored either.
    if (!GfxSamplerSlot(sampler, slot) || state >= kGfxSamplerStateCount || !mbHasDevice) return;
    uint32_t* s = mSamplerStates[slot];
    if (s[state] == value) return;
    s[state] = value;
    const GLuint name = mSamplers[slot];
    switch (state) {
    case eGfxSS_AddressU: glSamplerParameteri(name, GL_TEXTURE_WRAP_S, AddressMode(value)); break;
    case eGfxSS_AddressV: glSamplerParameteri(name, GL_TEXTURE_WRAP_T, AddressMode(value)); break;
    case eGfxSS_AddressW: glSamplerParameteri(name, GL_TEXTURE_WRAP_R, AddressMode(value)); break;
    case eGfxSS_BorderColor: {
        // The packed order is alpha, red, green, blue from the top byte down: 0xFF800000 becomes
        // red 128 / 255, about 0.5, with alpha 1.
        const GLfloat color[4] = {float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                                  float(value & 0xFF) / 255.0f, float((value >> 24) & 0xFF) / 255.0f};
        glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, color);
        break;
    }
    case eGfxSS_MagFilter: glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, value >= eGfxFilter_Linear ? GL_LINEAR : GL_NEAREST); break;
    case eGfxSS_MinFilter:
    case eGfxSS_MipFilter: {
        // OpenGL has one minifying filter where the states have two, so a change to either
        // rebuilds it from both. Linear minifying with point mip selection gives
        // GL_LINEAR_MIPMAP_NEAREST; a mip filter matching neither test below samples without
        // mipmaps.
        const bool linear = s[eGfxSS_MinFilter] >= eGfxFilter_Linear;
        GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        if (s[eGfxSS_MipFilter] == eGfxFilter_Point) filter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (s[eGfxSS_MipFilter] >= eGfxFilter_Linear) filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, filter);
        // Leaving the anisotropic filter has to put the sampler back to 1, otherwise the earlier
        // degree would go on applying. OpenGL rejects degrees below 1, so a stored 0 is raised.
        if (mbAnisotropy)
            glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                s[eGfxSS_MinFilter] == eGfxFilter_Anisotropic ? float(std::max(1u, s[eGfxSS_MaxAnisotropy])) : 1.0f);
        break;
    }
    case eGfxSS_MaxAnisotropy:
        // With another minifying filter the value is only stored, and the filter case above picks
        // it up once anisotropic filtering is chosen.
        if (mbAnisotropy && s[eGfxSS_MinFilter] == eGfxFilter_Anisotropic)
            glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::max(1u, value)));
        break;
    case eGfxSS_MipLodBias: glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, FloatOf(value)); break;
    // The state names the most detailed level allowed, which in OpenGL is a lower bound on the
    // level of detail: 2 keeps levels 0 and 1 from being sampled.
    case eGfxSS_MaxMipLevel: glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, float(value)); break;
    default: break;
    }
}

void GfxOpenGLDevice::SetTexture(uint32_t sampler, GfxTexture* texture) {
    CheckOwner();
    uint32_t slot = 0;
    if (!GfxSamplerSlot(sampler, slot)) return;
    // The cast gives null for a null texture and also for one in main memory. Both cases leave the
    // unit with nothing bound.
    auto* gl = dynamic_cast<GLTexture*>(texture);
    glActiveTexture(GL_TEXTURE0 + slot);
    // A unit holds one texture: a cube bound where a plain texture was lets that go, and the other way round.
    const bool cube = gl && gl->GetTarget() == GL_TEXTURE_CUBE_MAP;
    glBindTexture(GL_TEXTURE_2D, gl && !cube ? gl->GetName() : 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube ? gl->GetName() : 0);
    glActiveTexture(GL_TEXTURE0);
}

GfxResult GfxOpenGLDevice::SetRenderTarget(uint32_t index, const std::shared_ptr<GfxSurface>& surface) {
    CheckOwner();
    // Target 0 cannot be removed, since the viewport is taken from it; the other three accept null
    // to empty their slot.
    if (index >= 4 || (index == 0 && !surface)) return eGfxResult_InvalidCall;
    // FlushTargets casts the stored surfaces statically, so anything but a GLSurface has to be
    // turned away here.
    if (surface && !dynamic_cast<GLSurface*>(surface.get())) return eGfxResult_InvalidCall;
    mTargets[index] = surface;
    mbTargetsDirty = true;
    // Setting target 0 resets the viewport to the whole surface, so a smaller viewport has to be
    // set after the target. The scissor rectangle stays as it was.
    if (index == 0) {
        const GfxSurfaceDesc desc = surface->GetDesc();
        mViewport = GfxViewport{0, 0, desc.mWidth, desc.mHeight, 0.0f, 1.0f};
        glViewport(0, 0, GLsizei(desc.mWidth), GLsizei(desc.mHeight));
        glDepthRange(0.0, 1.0);
    }
    return eGfxResult_Ok;
}

std::shared_ptr<GfxSurface> GfxOpenGLDevice::GetRenderTarget(uint32_t index) const { return index < 4 ? mTargets[index] : nullptr; }

std::shared_ptr<GfxSurface> GfxOpenGLDevice::GetBackBuffer() const { return mpBackBuffer; }

void GfxOpenGLDevice::SetDepthStencilSurface(const std::shared_ptr<GfxSurface>& surface) {
    CheckOwner();
    // A surface of another kind is ignored and the former depth surface stays; null removes it.
    // FlushTargets and Clear rely on this check for their static casts.
    if (surface && !dynamic_cast<GLSurface*>(surface.get())) return;
    mpDepth = surface;
    mbTargetsDirty = true;
}

// Brings the framebuffer in line with the targets set. It is called before clears and draws, so
// several target changes in a row cost a single update.
void GfxOpenGLDevice::FlushTargets() {
    if (!mbTargetsDirty) return;
    mbTargetsDirty = false;
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    // The same surfaces are not attached again: a changed attachment makes the driver take the framebuffer as
    // new and start its frame over, which costs more than the drawing of a light frame.
    uint32_t ids[5] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        auto* surface = static_cast<GLSurface*>(mTargets[i].get());
        // A surface without storage counts as 0, the same as an empty slot. Ids are compared
        // instead of addresses because a new surface can be allocated where an old one was.
        ids[i] = surface && surface->HasStorage() ? surface->GetId() : 0;
    }
    auto* depth = static_cast<GLSurface*>(mpDepth.get());
    ids[4] = depth && depth->HasStorage() ? depth->GetId() : 0;
    if (mbAttachedKnown && std::equal(ids, ids + 5, mAttachedIds)) return;
    std::copy(ids, ids + 5, mAttachedIds);
    mbAttachedKnown = true;
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (uint32_t i = 0; i < 4; ++i) {
        auto* surface = static_cast<GLSurface*>(mTargets[i].get());
        if (surface && surface->HasStorage()) {
            surface->Attach(GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        } else {
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
        }
    }
    // The list ties shader output i to attachment i. With targets 0 and 2 set it reads attachment
    // 0, none, attachment 2, none, so output 1 is discarded and the others keep their numbers.
    glDrawBuffers(4, buffers);
    // Depth and stencil are both emptied first. A depth-only surface fills just the depth point,
    // and the stencil of the previous surface would otherwise stay attached beside it.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depth && depth->HasStorage())
        depth->Attach(GfxGetFormatInfo(depth->GetDesc().mFormat).mbStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
}

void GfxOpenGLDevice::SetViewport(const GfxViewport& viewport) {
    CheckOwner();
    // Clear reads this copy, because glClear itself takes no notice of the viewport.
    mViewport = viewport;
    // Rows count from the top in the device's own framebuffers, as in the viewport.
    glViewport(GLint(viewport.mX), GLint(viewport.mY), GLsizei(viewport.mWidth), GLsizei(viewport.mHeight));
    glDepthRange(viewport.mMinZ, viewport.mMaxZ);
}

void GfxOpenGLDevice::SetScissorRect(const GfxRect& rect) {
    CheckOwner();
    mScissor = rect;
    // A rectangle whose edges are reversed becomes an empty one. OpenGL would reject a negative
    // size and leave the former scissor in force.
    glScissor(rect.mLeft, rect.mTop, std::max(rect.mRight - rect.mLeft, 0), std::max(rect.mBottom - rect.mTop, 0));
}

void GfxOpenGLDevice::SetStreamSource(uint32_t stream, GfxBuffer* buffer, uint32_t offset, uint32_t stride) {
    CheckOwner();
    if (stream >= kStreamCount) return;
    Stream& source = mStreams[stream];
    // The same source set again changes nothing (an object at an address that came back has another id).
    const uint32_t id = buffer ? buffer->GetId() : 0;
    const bool same = source.mpBuffer == buffer && source.mBufferId == id;
    if (same && source.mOffset == offset && source.mStride == stride) return;
    // The casts run only when the buffer itself changes, so moving the offset within one buffer
    // stays cheap. At most one of mpGL and mpMemory is set, which later decides between the
    // buffer's own name and the scratch copy. The pointer is not an owning one, so the buffer has
    // to live as long as it is set.
    if (!same) {
        source.mpBuffer = buffer;
        source.mBufferId = id;
        source.mpGL = dynamic_cast<GLBuffer*>(buffer);
        source.mpMemory = source.mpGL ? nullptr : dynamic_cast<GfxMemoryBuffer*>(buffer);
    }
    source.mOffset = offset;
    source.mStride = stride;
    mbInputsChanged = true;
}

void GfxOpenGLDevice::SetStreamFrequency(uint32_t stream, uint32_t frequency) {
    CheckOwner();
    if (stream >= kStreamCount) return;
    // The instance count is read at each draw; only stepping per instance is the vertex array's.
    if ((mStreams[stream].mFrequency ^ frequency) & eGfxStream_InstanceData) mbInputsChanged = true;
    mStreams[stream].mFrequency = frequency;
}

// Only remembers the buffer; DrawIndexedPrimitive binds it when needed. A buffer in main memory
// leaves mpGLIndices null.
void GfxOpenGLDevice::SetIndices(GfxBuffer* buffer) {
    CheckOwner();
    const uint32_t id = buffer ? buffer->GetId() : 0;
    if (buffer == mpIndices && id == mIndicesId) return;
    mpIndices = buffer;
    mIndicesId = id;
    mpGLIndices = dynamic_cast<GLBuffer*>(buffer);
}

void GfxOpenGLDevice::SetVertexLayout(GfxVertexLayout* layout) {
    CheckOwner();
    const uint32_t id = layout ? layout->GetId() : 0;
    if (layout == mpLayout && id == mLayoutId) return;
    mpLayout = layout;
    mLayoutId = id;
    mbInputsChanged = true;
}

void GfxOpenGLDevice::SetShader(GfxShaderKind kind, GfxShader* shader) {
    CheckOwner();
    // Nothing reaches OpenGL here. ProgramFor looks up or links the pair at the next draw, so
    // setting both shaders one after the other does not link a mixed pair.
    mpShaders[kind == eGfxShader_Pixel ? 1 : 0] = shader;
}

// Start and count are in registers of four floats. Values go into the shadow, and PrepareDraw
// uploads the marked span.
void GfxOpenGLDevice::SetShaderConstants(GfxShaderKind kind, uint32_t start, const float* values, uint32_t count) {
    CheckOwner();
    const int which = kind == eGfxShader_Pixel ? 1 : 0;
    std::vector<float>& constants = mConstants[which];
    const uint32_t registers = uint32_t(constants.size() / 4);
    if (!values || start >= registers) return;
    // A range reaching past the end is cut: start 250 with 10 vertex registers keeps 6.
    // Subtracting from the register total, already known to be above start, cannot wrap around.
    count = std::min(count, registers - start);
    // Registers that already hold these bits need not go up again: the program in use holds what the shadow
    // holds outside the dirty range (a change of program dirties them all). Only the changed span is marked.
    float* shadow = constants.data() + size_t(start) * 4;
    // The bounds are relative to start. If four registers are set from 10 and only 11 and 12
    // differ, from ends at 1 and to at 3, so two registers are copied and marked from 11. Bits are
    // compared, so 0.0 and -0.0 count as different.
    uint32_t from = 0, to = count;
    while (from < to && std::memcmp(shadow + size_t(from) * 4, values + size_t(from) * 4, 16) == 0) ++from;
    while (to > from && std::memcmp(shadow + size_t(to - 1) * 4, values + size_t(to - 1) * 4, 16) == 0) --to;
    if (from == to) return;
    std::memcpy(shadow + size_t(from) * 4, values + size_t(from) * 4, size_t(to - from) * 16);
    start += from;
    count = to - from;
    // The dirty end is exclusive, and 0 means nothing is marked, in which case the old first
    // register has no meaning. Later spans widen the range: 11 to 13 followed by 40 to 42 gives 11
    // to 42, and the registers between are sent again with the values they already have.
    if (mConstantsDirty[which] == 0) mConstantsDirtyFirst[which] = start;
    mConstantsDirtyFirst[which] = std::min(mConstantsDirtyFirst[which], start);
    mConstantsDirty[which] = std::max(mConstantsDirty[which], start + count);
}

// ---- Work -------------------------------------------------------------------------------------------------------

void GfxOpenGLDevice::Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) {
    CheckOwner();
    if (!mbHasDevice) return;
    FlushTargets();
    // The viewport, within the scissor rectangle when scissor testing is on.
    int32_t left = int32_t(mViewport.mX), top = int32_t(mViewport.mY);
    int32_t right = left + int32_t(mViewport.mWidth), bottom = top + int32_t(mViewport.mHeight);
    if (mStates[eGfxRS_ScissorTestEnable]) {
        left = std::max(left, mScissor.mLeft);
        top = std::max(top, mScissor.mTop);
        right = std::min(right, mScissor.mRight);
        bottom = std::min(bottom, mScissor.mBottom);
    }
    // An empty area returns before any mask or scissor has been touched, so there is nothing to
    // restore.
    if (left >= right || top >= bottom) return;
    GLbitfield bits = 0;
    if (flags & eGfxClear_Target) {
        bits |= GL_COLOR_BUFFER_BIT;
        // glClear obeys the write masks. They are opened here, and likewise for depth and stencil
        // below, so that a clear does not depend on the drawing states.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f,
                     float((color >> 24) & 0xFF) / 255.0f);
    }
    auto* depthSurface = static_cast<GLSurface*>(mpDepth.get());
    if ((flags & eGfxClear_Depth) && depthSurface) {
        bits |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(depth);
    }
    // The stencil is cleared only where the depth surface has one. Flags that find no surface add
    // no bit, and a clear without bits does nothing.
    if ((flags & eGfxClear_Stencil) && depthSurface && GfxGetFormatInfo(depthSurface->GetDesc().mFormat).mbStencil) {
        bits |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(GLint(stencil & 0xFF));
    }
    // The scissor is the means of limiting glClear to the area computed above, so it is switched
    // on even when the render state has it off.
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, right - left, bottom - top);
    // With sRGB writing on, OpenGL would convert the clear colour too; switching it off stores the
    // given value as it is.
    const bool srgb = mStates[eGfxRS_SrgbWriteEnable] != 0;
    if (srgb) glDisable(GL_FRAMEBUFFER_SRGB);
    glClear(bits);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    // What the clear borrowed goes back.
    const uint32_t mask = mStates[eGfxRS_ColorWriteEnable];
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
    glDepthMask(mStates[eGfxRS_ZWriteEnable] ? GL_TRUE : GL_FALSE);
    glStencilMask(mStates[eGfxRS_StencilWriteMask]);
    glScissor(mScissor.mLeft, mScissor.mTop, std::max(mScissor.mRight - mScissor.mLeft, 0), std::max(mScissor.mBottom - mScissor.mTop, 0));
    if (!mStates[eGfxRS_ScissorTestEnable]) glDisable(GL_SCISSOR_TEST);
}

GfxResult GfxOpenGLDevice::BeginScene() {
    CheckOwner();
    // The flag only enforces that begin and end alternate. No OpenGL work is tied to it, and
    // ReleaseDevice lowers it.
    if (mbInScene) return eGfxResult_InvalidCall;
    mbInScene = true;
    return eGfxResult_Ok;
}

GfxResult GfxOpenGLDevice::EndScene() {
    CheckOwner();
    if (!mbInScene) return eGfxResult_InvalidCall;
    mbInScene = false;
    return eGfxResult_Ok;
}

// Finds or links the program for the two shaders set. Null means a shader is not set or the pair
// did not link, and the draw is then refused.
GfxOpenGLDevice::ProgramEntry* GfxOpenGLDevice::ProgramFor() {
    auto* vertex = static_cast<GLShader*>(mpShaders[0]);
    auto* pixel = static_cast<GLShader*>(mpShaders[1]);
    if (!vertex || !pixel) return nullptr;
    // Draws in a row mostly keep their shaders: no look-up then.
    if (mpProgramEntry && mProgramShaderIds[0] == vertex->GetId() && mProgramShaderIds[1] == pixel->GetId())
        return mpProgramEntry->mProgram ? mpProgramEntry : nullptr;
    const auto key = std::make_pair(vertex->GetId(), pixel->GetId());
    ProgramEntry* entry = nullptr;
    if (auto found = mPrograms.find(key); found != mPrograms.end()) {
        entry = &found->second;
    } else {
        entry = &mPrograms[key];
        // A failed link is stored with program 0, so a bad pair is refused at later draws without
        // being linked again each time.
        entry->mProgram = LinkProgram(vertex->GetName(), pixel->GetName());
        // -2 means the driver has not been asked yet. It has to differ from -1, OpenGL's answer
        // for a uniform that is not there, or absent registers would be looked up at every upload.
        entry->mLocations[0].assign(kVertexConstantCount, -2);
        entry->mLocations[1].assign(kPixelConstantCount, -2);
        // A new program takes every constant.
        mConstantsDirtyFirst[0] = mConstantsDirtyFirst[1] = 0;
        mConstantsDirty[0] = kVertexConstantCount;
        mConstantsDirty[1] = kPixelConstantCount;
    }
    mpProgramEntry = entry;
    mProgramShaderIds[0] = key.first;
    mProgramShaderIds[1] = key.second;
    return entry->mProgram ? entry : nullptr;
}

uint32_t GfxOpenGLDevice::LinkProgram(uint32_t vertexName, uint32_t pixelName) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexName);
    glAttachShader(program, pixelName);
    // Names are tied to locations before linking because the call takes effect only at the next
    // link. It lets all programs share one attribute numbering, so a change of shader needs no new
    // attribute setup.
    for (uint32_t i = 0; i < kAttributeCount; ++i) glBindAttribLocation(program, i, kAttributeNames[i]);
    for (uint32_t i = 0; i < 4; ++i) glBindFragDataLocation(program, i, ("oColor" + std::to_string(i)).c_str());
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    // glUniform1i writes to the program in use, so the new one is made current for the assignments
    // below. Sampler units do not change afterwards and need setting only once.
    glUseProgram(program);
    for (uint32_t i = 0; i < 16; ++i) {
        const GLint location = glGetUniformLocation(program, ("uSampler" + std::to_string(i)).c_str());
        if (location >= 0) glUniform1i(location, GLint(i));
    }
    // Vertex samplers follow the sixteen pixel samplers: uVertexSampler2 reads unit 18. A sampler
    // the shader does not use has location -1 and is passed over.
    for (uint32_t i = 0; i < 4; ++i) {
        const GLint location = glGetUniformLocation(program, ("uVertexSampler" + std::to_string(i)).c_str());
        if (location >= 0) glUniform1i(location, GLint(16 + i));
    }
    // The program in use is what PrepareDraw says it is.
    glUseProgram(mProgram);
    return program;
}

// Shared by both draw calls; false means nothing may be drawn. On success the framebuffer,
// program, constants and attributes match the states set, and instances holds at least 1.
bool GfxOpenGLDevice::PrepareDraw(uint32_t& instances) {
    if (!mbHasDevice || !mpLayout) return false;
    FlushTargets();
    ProgramEntry* entry = ProgramFor();
    if (!entry) return false;
    const uint32_t program = entry->mProgram;
    // Uniform values belong to the program object, so one coming back into use may hold old
    // constants. Marking every register makes it take the current shadow.
    if (program != mProgram) {
        glUseProgram(program);
        mProgram = program;
        mConstantsDirtyFirst[0] = mConstantsDirtyFirst[1] = 0;
        mConstantsDirty[0] = kVertexConstantCount;
        mConstantsDirty[1] = kPixelConstantCount;
    }
    // Only the registers written since the program last took them go up, from the first of them: the
    // location of each register is the driver's, asked once.
    static const char* const kConstantNames[2] = {"uVertexConstants", "uPixelConstants"};
    for (int which = 0; which < 2; ++which) {
        const uint32_t end = mConstantsDirty[which];
        if (end == 0) continue;
        // Keeps the first register below the exclusive end, so the count sent is at least 1.
        const uint32_t first = std::min(mConstantsDirtyFirst[which], end - 1);
        std::vector<int32_t>& locations = entry->mLocations[which];
        if (first < locations.size()) {
            int32_t& location = locations[first];
            if (location == -2)
                location = glGetUniformLocation(program, (std::string(kConstantNames[which]) + "[" + std::to_string(first) + "]").c_str());
            // For registers 11 up to but not including 42 the location of element 11 is used and
            // 31 registers are sent in one call. OpenGL ignores values past the end of the
            // shader's array, so a shader with a shorter one is no special case.
            if (location >= 0) glUniform4fv(location, GLsizei(end - first), mConstants[which].data() + size_t(first) * 4);
        }
        mConstantsDirty[which] = 0;
        mConstantsDirtyFirst[which] = 0;
    }
    instances = 1;
    // The low 24 bits of stream 0's frequency hold the instance count, and a count of 0 is raised
    // to 1. Without the flag the draw covers one instance.
    if (mStreams[0].mFrequency & eGfxStream_IndexedData) instances = std::max(1u, mStreams[0].mFrequency & 0xFFFFFFu);
    // Has to come before the copying below, as BindAttributes also works out which streams are in
    // main memory.
    if (mbInputsChanged) BindAttributes();
    // A system buffer is copied for every draw: its bytes may have changed since the last.
    if (mMemoryStreams) {
        // Each round takes the lowest set bit and then clears it: a mask of binary 101 handles
        // stream 0, then stream 2.
        for (uint32_t streams = mMemoryStreams; streams; streams &= streams - 1) {
            const uint32_t slot = uint32_t(std::countr_zero(streams));
            const GfxMemoryBuffer* memory = mStreams[slot].mpMemory;
            glBindBuffer(GL_ARRAY_BUFFER, mScratchBuffers[slot]);
            // The vertex array refers to the scratch buffer by name, so giving it new storage
            // leaves the attribute pointers valid. New storage also means the driver need not wait
            // for draws still reading the old bytes.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(memory->GetBytes().size()), memory->GetBytes().data(), GL_STREAM_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    return true;
}

void GfxOpenGLDevice::BindAttributes() {
    // Works in two steps: first the bindings wanted by the layout and streams are collected, then
    // only the differences from what the vertex array holds are sent.
    mbInputsChanged = false;
    mMemoryStreams = 0;
    // The attributes the layout asks of the streams set, by location (a later element at a location wins).
    AttributeBinding wanted[kAttributeCount];
    uint32_t wantedMask = 0;
    for (const GLAttribute& attribute : static_cast<GLLayout*>(mpLayout)->GetAttributes()) {
        const Stream& stream = mStreams[attribute.mStream];
        // An attribute whose stream has no buffer is left out and its location disabled; the
        // shader then reads OpenGL's constant value for that attribute.
        if (!stream.mpBuffer) continue;
        AttributeBinding& binding = wanted[attribute.mLocation];
        binding.mBufferId = stream.mBufferId;
        // A stream in main memory points at the scratch buffer of its slot, and the mask tells
        // PrepareDraw to fill it.
        binding.mName = stream.mpGL ? stream.mpGL->GetName() : mScratchBuffers[attribute.mStream];
        if (stream.mpMemory) mMemoryStreams |= 1u << attribute.mStream;
        binding.mSize = uint32_t(attribute.mSize);
        binding.mType = attribute.mType;
        binding.mNormalized = attribute.mNormalized;
        binding.mStride = stream.mStride;
        // A divisor of 1 advances the attribute once per instance, 0 once per vertex.
        binding.mDivisor = (stream.mFrequency & eGfxStream_InstanceData) ? 1 : 0;
        // The stream's start and the element's place within a vertex add up: a stream offset of
        // 256 and an element offset of 12 give byte 268.
        binding.mOffset = uintptr_t(stream.mOffset) + attribute.mOffset;
        wantedMask |= 1u << attribute.mLocation;
    }
    // Unknown contents (a new or reset device) are all specified again.
    const bool known = mbAttributesKnown;
    if (!known) {
        std::fill(std::begin(mAttributes), std::end(mAttributes), AttributeBinding());
        mEnabledAttributes = 0;
    }
    // The vertex array keeps each location's pointer while it is disabled: a location used again with the
    // same one is only enabled, and one left unused is only disabled.
    GLuint arrayBuffer = 0;
    bool bound = false;
    for (uint32_t location = 0; location < kAttributeCount; ++location) {
        const uint32_t bit = 1u << location;
        if (!(wantedMask & bit)) {
            // With unknown contents the location is disabled regardless of the mask, since the
            // mask was just emptied and says nothing about the vertex array.
            if (!known || (mEnabledAttributes & bit)) glDisableVertexAttribArray(location);
            continue;
        }
        const AttributeBinding& want = wanted[location];
        AttributeBinding& held = mAttributes[location];
        if (!(mEnabledAttributes & bit)) glEnableVertexAttribArray(location);
        if (!held.SamePointer(want)) {
            // OpenGL takes the buffer for an attribute pointer from the array binding at the time
            // of the call. Attributes sharing a buffer usually follow one another, so it is bound
            // only when the name changes.
            if (!bound || arrayBuffer != want.mName) {
                glBindBuffer(GL_ARRAY_BUFFER, want.mName);
                arrayBuffer = want.mName;
                bound = true;
            }
            glVertexAttribPointer(location, GLint(want.mSize), GLenum(want.mType), GLboolean(want.mNormalized),
                                  GLsizei(want.mStride), reinterpret_cast<const void*>(want.mOffset));
        }
        if (held.mDivisor != want.mDivisor) glVertexAttribDivisor(location, want.mDivisor);
        // A location being disabled keeps its record, which is what allows it to be enabled later
        // without setting the same pointer again.
        held = want;
    }
    if (bound) glBindBuffer(GL_ARRAY_BUFFER, 0);
    mEnabledAttributes = wantedMask;
    mbAttributesKnown = true;
}

GfxResult GfxOpenGLDevice::DrawPrimitive(uint32_t primitive, uint32_t startVertex, uint32_t primitiveCount) {
    CheckOwner();
    GLsizei vertices = 0;
    const GLenum mode = PrimitiveMode(primitive, primitiveCount, vertices);
    if (mode == GL_NONE) return eGfxResult_InvalidCall;
    uint32_t instances = 1;
    if (!PrepareDraw(instances)) return eGfxResult_InvalidCall;
    // A single instance draws the same as an ordinary call, so there is no separate path without
    // instancing. Two triangles as a strip, for example, arrive here as 4 vertices.
    glDrawArraysInstanced(mode, GLint(startVertex), vertices, GLsizei(instances));
    return eGfxResult_Ok;
}

// The two unnamed arguments are not used; the base vertex, start index and primitive count are
// enough for the OpenGL call.
GfxResult GfxOpenGLDevice::DrawIndexedPrimitive(uint32_t primitive, int32_t baseVertex, uint32_t, uint32_t,
                                                uint32_t startIndex, uint32_t primitiveCount) {
    CheckOwner();
    GLsizei vertices = 0;
    const GLenum mode = PrimitiveMode(primitive, primitiveCount, vertices);
    GLBuffer* indices = mpGLIndices;
    if (mode == GL_NONE || !indices) return eGfxResult_InvalidCall;
    uint32_t instances = 1;
    if (!PrepareDraw(instances)) return eGfxResult_InvalidCall;
    const bool wide = indices->GetDesc().mKind == eGfxBuffer_Index32;
    // The vertex array keeps its index buffer from draw to draw.
    if (indices->GetId() != mBoundIndicesId) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->GetName());
        mBoundIndicesId = indices->GetId();
    }
    // The start is given to OpenGL in bytes: index 30 is byte 60 with 16-bit indices and byte 120
    // with 32-bit ones. The base vertex is added to each index after it is read and may be
    // negative.
    glDrawElementsInstancedBaseVertex(mode, vertices, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(uintptr_t(startIndex) * (wide ? 4 : 2)), GLsizei(instances),
                                      baseVertex);
    return eGfxResult_Ok;
}

void GfxOpenGLDevice::BeginEvent(uint32_t, const char* name) {
    CheckOwner();
    // The length of -1 tells OpenGL to read up to the terminating zero, so a null name is replaced
    // by an empty string. Each group opened here has to be closed by one EndEvent.
    if (mbDebugGroups) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name ? name : "");
}

void GfxOpenGLDevice::EndEvent() {
    CheckOwner();
    if (mbDebugGroups) glPopDebugGroup();
}
