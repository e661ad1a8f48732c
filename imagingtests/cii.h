/* CII: the imaging library's procedural interface, as the test programs see it.
 *
 * A device is a CII_Handle: a pointer to an object whose first word is the device's own
 * data and whose 59 procedure pointers follow in a fixed order. Every procedure takes the
 * handle first and returns a CII_RES; 0 (CII_RES_ok) is success. Client objects (path
 * generators, image sources, clean-up objects) are the same shape: a data word followed
 * by procedure pointers that receive the object itself first.
 *
 * Plain C, so that C and C++ clients share it. */
#ifndef TAVRO_IMAGINGTESTS_CII_H
#define TAVRO_IMAGINGTESTS_CII_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CII_RES {
  CII_RES_ok = 0,
  CII_RES_bounds = 1001,
  CII_RES_overflow = 1002,
  CII_RES_zeroDivide = 1003,
  CII_RES_nilFault = 1004,
  CII_RES_insufficientMemory = 1005,
  CII_RES_ioError = 1006,
  CII_RES_timeout = 1007,
  CII_RES_eof = 1008,
  CII_RES_numericalInstability = 1009,
  CII_RES_bug = 1010,
  CII_RES_fileNotFound = 1020,
  CII_RES_colorModelOperatorNotFound = 1021,
  CII_RES_colorOperatorNotFound = 1022,
  CII_RES_colorNotFound = 1023,
  CII_RES_decompressorNotFound = 1024,
  CII_RES_fontNotFound = 1025,
  CII_RES_operatorNotFound = 1026,
  CII_RES_resourceNotFound = 1027,
  CII_RES_accessError = 1028,
  CII_RES_syntax = 1040,
  CII_RES_undefinedOperation = 1041,
  CII_RES_invalidCompressedSequence = 1042,
  CII_RES_malformedFont = 1043,
  CII_RES_invalidEncoding = 1044,
  CII_RES_invalidHeader = 1045,
  CII_RES_invalidIdentifier = 1046,
  CII_RES_invalidInstructionProperty = 1047,
  CII_RES_invalidName = 1048,
  CII_RES_invalidString = 1049,
  CII_RES_invalidToner = 1050,
  CII_RES_invalidVersion = 1051,
  CII_RES_nullValue = 1060,
  CII_RES_illegalAlternateMetrics = 1061,
  CII_RES_illegalColor = 1062,
  CII_RES_unknownSpecialColor = 1063,
  CII_RES_unknownSignalType = 1064,
  CII_RES_wrongShape = 1065,
  CII_RES_wrongSize = 1066,
  CII_RES_notCardinal = 1067,
  CII_RES_notInteger = 1068,
  CII_RES_notNumber = 1069,
  CII_RES_wrongType = 1070,
  CII_RES_noFont = 1071,
  CII_RES_illegalArguments = 1072,
  CII_RES_illegalTransformation = 1073,
  CII_RES_illegalPixelMask = 1074,
  CII_RES_illegalPropertyVector = 1075,
  CII_RES_illegalRunVector = 1076,
  CII_RES_undefinedProperty = 1077,
  CII_RES_stackOverflow = 1080,
  CII_RES_stackUnderflow = 1081,
  CII_RES_saveRestoreMismatch = 1082,
  CII_RES_markMismatch = 1083,
  CII_RES_unmarkFailed = 1084,
  CII_RES_invalidOperationSequence = 1085,
  CII_RES_obsoleteConstruct = 1100,
  CII_RES_unsupportedColorOperator = 1101,
  CII_RES_notImplemented = 1102,
  CII_RES_unimplemented = 1103,
  CII_RES_squareEndOnStrokeOfZeroLength = 1120,
  CII_RES_unableToProperlyAdjustMaskPositions = 1121,
  CII_RES_noSubstituteColor = 1122,
  CII_RES_fontSubstitution = 1123,
  CII_RES_appearance = 1124,
  CII_RES_error = 1140,
  CII_RES_copySensitive = 1160
} CII_RES;

typedef int CII_Boolean;
typedef long CII_Scaled;          /* 16.16 fixed point */
typedef unsigned long CII_CharCode;

/* Opaque device objects: each a pointer to a record of one int. */
typedef struct CII_ColorRep { int data; } *CII_Color;
typedef struct CII_ColorOperatorRep { int data; } *CII_ColorOperator;
typedef struct CII_ClipperRep { int data; } *CII_Clipper;
typedef struct CII_FontRep { int data; } *CII_Font;
typedef struct CII_MaskProgramRep { int data; } *CII_MaskProgram;
typedef struct CII_HalftonePropertiesRep { int data; } *CII_HalftoneProperties;
typedef struct CII_LookupTableRep { int data; } *CII_LookupTable;

/* A matrix is six floats m[0..5]: the affine map
 * (x, y) -> (x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]). */

typedef enum CII_FillType { CII_NONZERO_FILL = 0, CII_EO_FILL = 1 } CII_FillType;
typedef enum CII_StrokeType { CII_OPEN_STROKE = 0, CII_CLOSED_STROKE = 1 } CII_StrokeType;
typedef enum CII_EndType {
  CII_SQUARE_END = 0,
  CII_BUTT_END = 1,
  CII_ROUND_END = 2,
  CII_TRIANGULAR_END = 3
} CII_EndType;
typedef enum CII_JointType {
  CII_MITER_JOINT = 0,
  CII_BEVEL_JOINT = 1,
  CII_ROUND_JOINT = 2,
  CII_TRIANGULAR_JOINT = 3,
  CII_NO_JOINT = 4,
  CII_MITERCLIP_JOINT = 5,
  CII_MITERBEVEL_JOINT = 6
} CII_JointType;
typedef enum CII_EasyMetrics {
  CII_ALL_EASY_METRICS = 0,
  CII_ORDINARY_EASY_METRICS = 1,
  CII_NONE_EASY_METRICS = 2
} CII_EasyMetrics;
typedef enum CII_Toner {
  CII_TONER_BLACK = 0,
  CII_TONER_CYAN = 1,
  CII_TONER_MAGENTA = 2,
  CII_TONER_YELLOW = 3,
  CII_TONER_WHITE = 4,
  CII_TONER_RED = 5,
  CII_TONER_GREEN = 6,
  CII_TONER_BLUE = 7,
  CII_TONER_CUSTOM = 8,
  CII_TONER_HIGHLIGHT = 9
} CII_Toner;
typedef enum CII_ColorLookupTableType {
  CII_RED_TRANSFER = 0,
  CII_GREEN_TRANSFER = 1,
  CII_BLUE_TRANSFER = 2,
  CII_GRAY_TRANSFER = 3,
  CII_BLACK_GENERATION = 4,
  CII_UNDERCOLOR_REMOVAL = 5
} CII_ColorLookupTableType;

/* A stroke control record starts with every field 0 except strokeAdjust 1 and stamp 6218;
 * the stamp marks a record that was filled in on purpose. */
enum { CII_STROKE_STAMP = 6218 };

typedef struct CII_RectangleRep { float x, y, w, h; } CII_RectangleRep;
typedef struct CII_VectorRep { float x, y; } CII_VectorRep;
typedef struct CII_SampleRange { float sWhite, sBlack; } CII_SampleRange;

/* A conic arc from the current point towards p1, ending at p2, with shape s. */
typedef struct CII_ConicControlRep {
  CII_VectorRep p1, p2;
  float s;
} CII_ConicControlRep;

typedef struct CII_StrokeControlRep {
  CII_StrokeType strokeType;
  CII_EndType end;
  CII_JointType joint;
  float miterLimit, strokeWidth;
  int dashCount;
  float* dashArray;
  float dashOffset, dashCorrectLength;
  CII_Boolean strokeAdjust;
  CII_VectorRep thickening, minThickness;
  int stamp;
} CII_StrokeControlRep;

/* A raster of samples, read most significant bit first from basePointer, starting at bit
 * bitIndex; sample (s, f) is at bit bitIndex + (s - sMinBox) * bitsPerLine +
 * (f - fMinBox) * bitsPerSample. */
typedef struct CII_RasterRep {
  int sMinBox, fMinBox, sMaxBox, fMaxBox;
  unsigned bitsPerSample, bitsPerLine;
  uint32_t* basePointer;
  unsigned bitIndex;
  void* ref;
} CII_RasterRep;

typedef struct CII_MaskInfo {
  CII_Font fontAtom;
  CII_CharCode charCode;
  CII_Scaled deltaX, deltaY;
  int minX, minY, maxX, maxY;
} CII_MaskInfo;

typedef struct CII_ObjectRep CII_ObjectRep;
typedef CII_ObjectRep* CII_Handle;
typedef struct CII_ShowArgs CII_ShowArgs;

struct CII_ShowArgs {
  CII_Font fontAtom;
  CII_EasyMetrics easyMetrics;
  CII_Boolean noImage;
  CII_RES (*hardChar)(CII_Handle h, CII_ShowArgs* args);
  CII_RES (*hardMetrics)(CII_Handle h, CII_ShowArgs* args, CII_MaskInfo* info);
  CII_VectorRep cp; /* the current point, in device coordinates */
  int start, end;   /* the characters [start, end) still to show */
  CII_CharCode* characters;
  void* clientData;
};

typedef struct CII_HalftonePropertiesForSeparation {
  char* halftoneType;
  CII_Toner toner;
  unsigned maxSample;
  CII_RasterRep thresholds;
  unsigned phase;
  void* reserved;
} CII_HalftonePropertiesForSeparation;

/* Client objects. */
typedef struct CII_PathSinkObjectRep CII_PathSinkObjectRep;
typedef CII_PathSinkObjectRep* CII_PathSink;
struct CII_PathSinkObjectRep { /* made by the device */
  void* data;
  CII_RES (*MoveTo)(CII_PathSink sink, CII_VectorRep* p);
  CII_RES (*LineTo)(CII_PathSink sink, CII_VectorRep* p);
  CII_RES (*CurveTo)(CII_PathSink sink, CII_VectorRep* p); /* two controls, then the end */
  CII_RES (*ConicTo)(CII_PathSink sink, CII_ConicControlRep* c);
};

typedef struct CII_PathGeneratorObjectRep CII_PathGeneratorObjectRep;
typedef CII_PathGeneratorObjectRep* CII_PathGenerator;
struct CII_PathGeneratorObjectRep {
  void* data;
  CII_RES (*GeneratePath)(CII_PathGenerator self, CII_PathSink sink);
};

typedef struct CII_ImageSourceObjectRep CII_ImageSourceObjectRep;
typedef CII_ImageSourceObjectRep* CII_ImageSource;
struct CII_ImageSourceObjectRep {
  void* data;
  CII_RES (*ImageSourceRead)(CII_ImageSource self, char* buffer, size_t count,
                             size_t* delivered);
  CII_RES (*ImageSourceDestroy)(CII_ImageSource self);
};

typedef struct CII_CleanupObjectRep CII_CleanupObjectRep;
typedef CII_CleanupObjectRep* CII_CleanupObject;
struct CII_CleanupObjectRep {
  void* data;
  CII_RES (*Cleanup)(CII_CleanupObject self, CII_Handle h);
};

/* The device object: a data word and 59 procedures, in this order. */
struct CII_ObjectRep {
  void* data;
  CII_RES (*Destroy)(CII_Handle h);
  CII_RES (*DestroyColor)(CII_Handle h, CII_Color color);
  CII_RES (*DestroyColorOperator)(CII_Handle h, CII_ColorOperator colorOperator);
  CII_RES (*DestroyClipper)(CII_Handle h, CII_Clipper clipper);
  CII_RES (*DestroyFont)(CII_Handle h, CII_Font font);
  CII_RES (*SetMatrix)(CII_Handle h, float* matrix);
  CII_RES (*GetMatrix)(CII_Handle h, float* matrix);
  CII_RES (*GetInitialMatrix)(CII_Handle h, float* matrix);
  CII_RES (*SetInitialMatrix)(CII_Handle h, float* matrix);
  CII_RES (*MakeGrayColorOperator)(CII_Handle h, CII_SampleRange* range, int transferCount,
                                   float* transfer, CII_ColorOperator* result);
  CII_RES (*MakeRGBColorOperator)(CII_Handle h, CII_SampleRange* range, int transferCount,
                                  float* red, float* green, float* blue,
                                  CII_ColorOperator* result);
  CII_RES (*MakeCMYKColorOperator)(CII_Handle h, CII_SampleRange* range, int transferCount,
                                   float* cyan, float* magenta, float* yellow, float* black,
                                   CII_ColorOperator* result);
  CII_RES (*MakeHighlightColorOperator)(CII_Handle h, CII_SampleRange* range,
                                        float* baseRGB, float* highlightRGB,
                                        CII_ColorOperator* result);
  CII_RES (*MakeColor)(CII_Handle h, CII_ColorOperator colorOperator, int sampleCount,
                       float* samples, CII_Color* result);
  CII_RES (*MakeSampledBlack)(CII_Handle h, CII_RasterRep* pixels, float* matrix,
                              CII_Boolean clear, CII_Color* result);
  CII_RES (*SetColor)(CII_Handle h, CII_Color color);
  CII_RES (*SetGray)(CII_Handle h, float* gray);
  CII_RES (*SetRGB)(CII_Handle h, float* rgb);
  CII_RES (*SetHSV)(CII_Handle h, float* hsv);
  CII_RES (*SetCMYK)(CII_Handle h, float* cmyk);
  CII_RES (*GetColor)(CII_Handle h, CII_Color* result);
  CII_RES (*MaskRectangle)(CII_Handle h, CII_RectangleRep* rect);
  CII_RES (*MaskFill)(CII_Handle h, CII_PathGenerator path, CII_FillType fillType);
  CII_RES (*Clip)(CII_Handle h, CII_PathGenerator path, CII_FillType fillType);
  CII_RES (*GetClipper)(CII_Handle h, CII_Clipper* result);
  CII_RES (*SetClipper)(CII_Handle h, CII_Clipper clipper);
  CII_RES (*BuildClipperBegin)(CII_Handle h);
  CII_RES (*BuildClipperEnd)(CII_Handle h, CII_Clipper* result);
  CII_RES (*MaskStroke)(CII_Handle h, CII_PathGenerator path, CII_StrokeControlRep* stroke);
  CII_RES (*MaskBitmap)(CII_Handle h, CII_RasterRep* bitmap, int sOffset, int fOffset);
  /* A trapezoid in device coordinates: scan lines [sMin, sMax), pixels [fMin, fMax); its
   * two edges start at f0 and f1 on scan line sMin and move by df0 and df1 per scan line
   * (all four in 16.16 fixed point). */
  CII_RES (*MaskDeviceTrapezoid)(CII_Handle h, int sMin, int fMin, int sMax, int fMax,
                                 int f0, int df0, int f1, int df1);
  CII_RES (*DestroyMaskProgram)(CII_Handle h, CII_MaskProgram program);
  CII_RES (*MakeMaskProgram)(CII_Handle h, int length, void* code, CII_MaskProgram* result);
  CII_RES (*MaskDeviceBoxes)(CII_Handle h, int boxCount, int* boxes);
  CII_RES (*FindFont)(CII_Handle h, char* name, CII_Font* result);
  CII_RES (*ModifyFont)(CII_Handle h, CII_Font font, float* matrix, CII_Font* result);
  CII_RES (*MakeFontAtom)(CII_Handle h, CII_Font font, float* matrix, CII_Font* result);
  CII_RES (*DoHardChar)(CII_Handle h, CII_ShowArgs* args);
  CII_RES (*DoHardMetrics)(CII_Handle h, CII_ShowArgs* args, CII_MaskInfo* info);
  CII_RES (*Show)(CII_Handle h, CII_ShowArgs* args);
  /* Images the scan lines [sStart, sEnd) of the rasters, one per colour component. */
  CII_RES (*BufferedSeparationImage)(CII_Handle h, CII_RasterRep** rasters, int count,
                                     int sStart, int sEnd, CII_ColorOperator colorOperator,
                                     CII_Boolean interpolate);
  CII_RES (*BufferedInterleavedImage)(CII_Handle h, CII_RasterRep* raster,
                                      int samplesPerPixel, int sStart, int sEnd,
                                      CII_ColorOperator colorOperator,
                                      CII_Boolean interpolate);
  /* sSize lines of fSize pixels, each line padded to a multiple of padBits. */
  CII_RES (*StreamImage)(CII_Handle h, int sSize, int fSize, int bitsPerSample,
                         int samplesPerPixel, int padBits, CII_ColorOperator colorOperator,
                         CII_Boolean interpolate, CII_ImageSource source);
  CII_RES (*MaskStreamBits)(CII_Handle h, int sSize, int fSize, int padBits,
                            CII_ImageSource source);
  CII_RES (*ApplyCCITTFacsimileDecompressionFilter)(CII_Handle h, CII_ImageSource input,
                                                    int k, int columns, int rows,
                                                    CII_ImageSource* result);
  CII_RES (*MakeHalftoneProperties)(CII_Handle h, int count,
                                    CII_HalftonePropertiesForSeparation* separations,
                                    CII_HalftoneProperties* result);
  CII_RES (*SetHalftoneProperties)(CII_Handle h, CII_HalftoneProperties properties);
  CII_RES (*GetHalftoneProperties)(CII_Handle h, CII_HalftoneProperties* result);
  CII_RES (*DestroyHalftoneProperties)(CII_Handle h, CII_HalftoneProperties properties);
  CII_RES (*SetSeparation)(CII_Handle h, CII_Toner toner);
  CII_RES (*SetOutputBuffers)(CII_Handle h, int count, CII_RasterRep* buffers);
  CII_RES (*SetColorTable)(CII_Handle h, char* name, int entryCount, float* entries);
  CII_RES (*MakeLookupTable)(CII_Handle h, int count, float* entries,
                             CII_LookupTable* result);
  CII_RES (*DestroyLookupTable)(CII_Handle h, CII_LookupTable table);
  CII_RES (*SetColorLookupTable)(CII_Handle h, CII_LookupTable table,
                                 CII_ColorLookupTableType which);
  CII_RES (*GetColorLookupTable)(CII_Handle h, CII_ColorLookupTableType which,
                                 CII_LookupTable* result);
  CII_RES (*Sync)(CII_Handle h);
  CII_RES (*RegisterCleanupObject)(CII_Handle h, CII_CleanupObject object);
  CII_RES (*UnRegisterCleanupObject)(CII_Handle h, CII_CleanupObject object);
};

/* The test device: one linked procedure outside the programs. */
CII_Handle CII_TestDevice(void);

#ifdef __cplusplus
}
#endif

#endif
