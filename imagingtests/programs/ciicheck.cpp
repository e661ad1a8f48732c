// ciicheck: filled humps, rectangles, a dashed stroke, a device trapezoid and text.
// No result is tested: the scene is drawn whatever the device answers.
#include "imagingtests/cii.h"
#include "imagingtests/cii_affine/cii_affine.h"
#include "imagingtests/programs/program.h"

namespace {

// A hump over the rectangle in data: up the left side, across and down to the right
// corner; the fill closes it back to the start.
CII_RES Shape1(CII_PathGenerator self, CII_PathSink sink) {
  // Scene passes rect3 as data and shifts its x between fills, so this one generator traces the
  // hump at each new place.
  const CII_RectangleRep* r = static_cast<const CII_RectangleRep*>(self->data);
  CII_VectorRep p{r->x, r->y};
  sink->MoveTo(sink, &p);
  // With rect3 at {2, 100, 100, 100} the path starts at (2, 100), and CurveTo gets (2, 200), (102,
  // 200) and (102, 100). The hump's top follows the rectangle's top edge.
  CII_VectorRep curve[3] = {{r->x, r->y + r->h}, {r->x + r->w, r->y + r->h},
                            {r->x + r->w, r->y}};
  sink->CurveTo(sink, curve);
  return CII_RES_ok;
}

CII_RES HardChar(CII_Handle h, CII_ShowArgs* args) { return h->DoHardChar(h, args); }

// Moves every character with hard metrics 40 units further along y instead of its width.
CII_RES HardMetrics40(CII_Handle, CII_ShowArgs* args, CII_MaskInfo*) {
  // Only y moves; cp.x is left as it was.
  args->cp.y += 40;
  return CII_RES_ok;
}

void TextExample(CII_Handle h) {
  CII_VectorRep p0{40, 200};
  CII_CharCode chars[5] = {'H', 'e', 'l', 'l', 'o'};
  float black = 0;
  float m[6] = {}, ct[6];
  // m is the current matrix, and it is used twice: it goes to MakeFontAtom, and it maps p0 into
  // the starting cp.
  h->GetMatrix(h, m);
  CIU_MakeScale(1, ct);
  // Pre-concatenating diag(30, 42) onto the unit scale gives ct = {30, 0, 0, 42, 0, 0}: 30 units
  // across and 42 up.
  CIU_ApplyPreScale2(30, 42, ct);

  CII_Font font = nullptr, mfont = nullptr;
  CII_ShowArgs showArgs{};
  char fontName[] = "quarn/ps/garamond-bolditalic";
  h->FindFont(h, fontName, &font);
  h->ModifyFont(h, font, ct, &mfont);
  h->MakeFontAtom(h, mfont, m, &showArgs.fontAtom);
  // The atom is kept in showArgs once it is made, so the modified font is no longer needed.
  h->DestroyFont(h, mfont);

  showArgs.easyMetrics = CII_ALL_EASY_METRICS;
  showArgs.noImage = 0;
  showArgs.hardChar = HardChar;
  showArgs.hardMetrics = HardMetrics40;
  CIU_TransformPoint(&p0, m, &showArgs.cp);
  showArgs.start = 0;
  showArgs.end = 5;
  showArgs.characters = chars;
  showArgs.clientData = nullptr;
  h->Show(h, &showArgs);

  // cp is not reset before this Show or the next one. Only the fourth pass maps p0 again.
  showArgs.easyMetrics = CII_NONE_EASY_METRICS;
  showArgs.start = 0;
  h->Show(h, &showArgs);

  // The third pass swaps the local callbacks for the device's own ones.
  showArgs.hardChar = h->DoHardChar;
  showArgs.hardMetrics = h->DoHardMetrics;
  showArgs.start = 0;
  h->Show(h, &showArgs);

  h->ModifyFont(h, font, ct, &mfont);
  // The old atom is destroyed before the new one is assigned to showArgs.fontAtom, so it is not
  // lost.
  h->DestroyFont(h, showArgs.fontAtom);
  h->MakeFontAtom(h, mfont, m, &showArgs.fontAtom);
  showArgs.start = 0;
  CIU_TransformPoint(&p0, m, &showArgs.cp);
  h->SetGray(h, &black);
  h->Show(h, &showArgs);

  // Each object made in this function is destroyed: the atom, the second modified font and the
  // found font.
  h->DestroyFont(h, showArgs.fontAtom);
  h->DestroyFont(h, mfont);
  h->DestroyFont(h, font);
}

void Scene(CII_Handle h) {
  // rect1 is a vertical bar 3 wide and rect2 a horizontal bar 3 high. rect3 is the box the hump
  // fills.
  CII_RectangleRep rect1{50, 100, 3, 100}, rect2{2, 150, 100, 3}, rect3{2, 100, 100, 100};
  float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
  float lightblue[3] = {0.6f, 0.6f, 1};
  float gray = 0.75f;
  float pattern[1] = {13};
  CII_PathGeneratorObjectRep shape1{&rect3, Shape1};

  h->SetRGB(h, blue);
  h->MaskFill(h, &shape1, CII_NONZERO_FILL);
  // The hump moves right by 100 each time, so the three fills start at x = 2, 102 and 202.
  rect3.x += 100;
  h->SetRGB(h, green);
  h->MaskFill(h, &shape1, CII_NONZERO_FILL);
  rect3.x += 100;
  h->SetRGB(h, red);
  h->MaskFill(h, &shape1, CII_NONZERO_FILL);

  h->SetRGB(h, red);
  h->MaskRectangle(h, &rect1);
  h->SetRGB(h, green);
  h->MaskRectangle(h, &rect2);

  h->SetRGB(h, blue);
  CII_StrokeControlRep stroke1 = ciiprograms::StartingStroke();
  stroke1.strokeType = CII_OPEN_STROKE;
  stroke1.end = CII_BUTT_END;
  stroke1.joint = CII_ROUND_JOINT;
  stroke1.strokeWidth = 8;
  stroke1.dashCount = 1;
  stroke1.dashArray = pattern;
  stroke1.dashOffset = 6.5f;
  stroke1.dashCorrectLength = 208;
  // The stroke follows the hump at rect3's last position, x = 202, with one dash length of 13
  // offset by 6.5.
  h->MaskStroke(h, &shape1, &stroke1);

  h->SetRGB(h, lightblue);
  h->MaskDeviceTrapezoid(h, 300, 200, 700, 500, 13107200, 8212, 32768000, -16425);

  h->SetGray(h, &gray);
  // The first three Show passes draw in this 0.75 gray. Only the last pass switches to black.
  TextExample(h);
}

}  // namespace

extern "C" Word KR_run_ciicheck(Word x) {
  // Every device result in the scene is ignored.
  ciiprograms::RunOnTestDevice(Scene);
  return x;
}
