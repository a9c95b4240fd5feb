// Sanitizer defaults for programs that use OpenCASCADE's data-exchange libraries (STEP and
// IGES readers and writers, the XDE application), compiled into such programs only in
// sanitizer builds (gx_add_occt_sanitizer_defaults in src/CMakeLists.txt).
//
// Those libraries build process-wide controllers and parameter tables once, on first use,
// and never free them; LeakSanitizer would report them at every exit. The suppressions name
// only those one-time builders, so a leak of our own still shows. Matching them needs whole
// allocation stacks, since OpenCASCADE is built without frame pointers: hence
// fast_unwind_on_malloc=0 (options given in ASAN_OPTIONS still take precedence).

// The tool (GX_OCCT_FAST_UNWIND) keeps fast unwinding, whose cost it cannot afford on every
// run; its allocation stacks then end in OpenCASCADE's allocator, so it also suppresses
// everything that allocator leaves (its leak checking covers our own objects only).
#ifdef GX_OCCT_FAST_UNWIND
extern "C" const char* __asan_default_options() { return ""; }
#define GX_OCCT_ALLOCATOR_SUPPRESSIONS  \
    "leak:Standard_MMgrRaw::Allocate\n" \
    "leak:Standard_MMgrRaw::Reallocate\n"
#else
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#define GX_OCCT_ALLOCATOR_SUPPRESSIONS ""
#endif

// The suppressions are expected; their summary at exit would only be noise on stderr.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// Besides the one-time builders: the STEP record reader of a direction loses its ratio
// array when the record is malformed, and the STEP parser loses the parameter array of a
// record whose entity type it does not know when the file is broken (such files are refused;
// the few bytes are lost inside OpenCASCADE).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:MoniTool_TypedValue::AddEnum\n"
           "leak:RWStepGeom_RWDirection::ReadStep\n"
           "leak:Interface_UndefinedContent::Reservate\n"
           "leak:Interface_Static::Init\n"
           "leak:IFSelect_Editor::IFSelect_Editor\n"
           "leak:IFSelect_Editor::SetValue\n"
           "leak:GeomToStep_MakeAxis2Placement3d::GeomToStep_MakeAxis2Placement3d\n"
           "leak:TPrsStd_DriverTable::Get\n" GX_OCCT_ALLOCATOR_SUPPRESSIONS;
}
