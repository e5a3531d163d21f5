// String identifiers: every tag, pseudo-class, property, keyword, unit, at-rule and
// media-feature name the engine compares becomes a small integer once. The first
// identifiers are fixed at compile time by TTesseloStringId so code can switch on them;
// any other string is interned on first use and keeps its identifier for the life of the
// process. ASCII case is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::tesselo {

// The member list: X(name) declares tsid_<name>; the text is the name with every "_"
// replaced by "-" (X(_tag_before) is "-tag-before").
#define TESSELO_STRING_IDS(X) \
  X(a) X(abbr) X(acronym) X(address) X(applet) X(area) \
  X(article) X(aside) X(audio) X(b) X(base) X(basefont) \
  X(bdi) X(bdo) X(bgsound) X(big) X(blink) X(blockquote) \
  X(body) X(br) X(button) X(canvas) X(caption) X(center) \
  X(cite) X(code) X(col) X(colgroup) X(data) X(datalist) \
  X(dd) X(del) X(desc) X(details) X(dfn) X(dialog) \
  X(dir) X(div) X(dl) X(dt) X(em) X(embed) \
  X(fieldset) X(figcaption) X(figure) X(footer) X(foreignobject) X(form) \
  X(frame) X(frameset) X(h1) X(h2) X(h3) X(h4) \
  X(h5) X(h6) X(head) X(header) X(hgroup) X(hr) \
  X(html) X(i) X(iframe) X(image) X(img) X(input) \
  X(ins) X(isindex) X(kbd) X(keygen) X(label) X(legend) \
  X(li) X(link) X(listing) X(main) X(malignmark) X(map) \
  X(mark) X(marquee) X(math) X(menu) X(menuitem) X(meta) \
  X(meter) X(mglyph) X(mi) X(mn) X(mo) X(ms) \
  X(mtext) X(multicol) X(nav) X(nextid) X(nobr) X(noembed) \
  X(noframes) X(noscript) X(object) X(ol) X(optgroup) X(option) \
  X(output) X(p) X(param) X(picture) X(plaintext) X(pre) \
  X(progress) X(q) X(rb) X(rp) X(rt) X(rtc) \
  X(ruby) X(s) X(samp) X(script) X(search) X(section) \
  X(select) X(small) X(source) X(spacer) X(span) X(strike) \
  X(strong) X(style) X(sub) X(summary) X(sup) X(svg) \
  X(table) X(tbody) X(td) X(template) X(textarea) X(tfoot) \
  X(th) X(thead) X(time) X(title) X(tr) X(track) \
  X(tt) X(u) X(ul) X(var) X(video) X(wbr) \
  X(xmp) X(annotation_xml) X(_tag_before) X(_tag_after) X(before) X(after) \
  X(root) X(only_child) X(only_of_type) X(first_child) X(first_of_type) X(last_child) \
  X(last_of_type) X(nth_child) X(nth_of_type) X(nth_last_child) X(nth_last_of_type) X(is) \
  X(not) X(lang) X(active) X(hover) X(checked) X(disabled) \
  X(focus) X(background) X(background_color) X(background_image) X(background_image_baseurl) X(background_repeat) \
  X(background_origin) X(background_clip) X(background_attachment) X(background_size) X(background_position) X(background_position_x) \
  X(background_position_y) X(background_gradient) X(border) X(border_width) X(border_style) X(border_color) \
  X(border_spacing) X(_tesselo_border_spacing_x) X(_tesselo_border_spacing_y) X(border_top) X(border_right) X(border_bottom) \
  X(border_left) X(border_top_style) X(border_right_style) X(border_bottom_style) X(border_left_style) X(border_top_width) \
  X(border_right_width) X(border_bottom_width) X(border_left_width) X(border_top_color) X(border_right_color) X(border_bottom_color) \
  X(border_left_color) X(border_radius) X(border_radius_x) X(border_radius_y) X(border_top_left_radius) X(border_top_right_radius) \
  X(border_bottom_right_radius) X(border_bottom_left_radius) X(border_top_left_radius_x) X(border_top_right_radius_x) X(border_bottom_right_radius_x) X(border_bottom_left_radius_x) \
  X(border_top_left_radius_y) X(border_top_right_radius_y) X(border_bottom_right_radius_y) X(border_bottom_left_radius_y) X(list_style) X(list_style_type) \
  X(list_style_position) X(list_style_image) X(list_style_image_baseurl) X(margin) X(margin_top) X(margin_right) \
  X(margin_bottom) X(margin_left) X(padding) X(padding_top) X(padding_right) X(padding_bottom) \
  X(padding_left) X(font) X(font_family) X(font_style) X(font_variant) X(font_weight) \
  X(font_size) X(line_height) X(text_decoration) X(text_decoration_style) X(text_decoration_line) X(text_decoration_color) \
  X(text_decoration_thickness) X(text_emphasis) X(text_emphasis_style) X(text_emphasis_color) X(text_emphasis_position) X(white_space) \
  X(text_align) X(vertical_align) X(color) X(width) X(height) X(min_width) \
  X(min_height) X(max_width) X(max_height) X(position) X(overflow) X(display) \
  X(visibility) X(appearance) X(box_sizing) X(z_index) X(float) X(clear) \
  X(text_indent) X(top) X(right) X(bottom) X(left) X(cursor) \
  X(content) X(border_collapse) X(text_transform) X(flex) X(flex_flow) X(flex_direction) \
  X(flex_wrap) X(justify_content) X(align_items) X(align_content) X(align_self) X(flex_grow) \
  X(flex_shrink) X(flex_basis) X(gap) X(row_gap) X(column_gap) X(grid_template_columns) \
  X(grid_template_rows) X(grid_column_start) X(grid_column_end) X(grid_row_start) X(grid_row_end) X(grid_column) \
  X(grid_row) X(justify_items) X(justify_self) X(caption_side) X(order) X(opacity) \
  X(overflow_wrap) X(word_wrap) X(counter_reset) X(counter_increment) X(deg) X(grad) \
  X(rad) X(turn) X(initial) X(auto) X(none) X(linear_gradient) \
  X(repeating_linear_gradient) X(radial_gradient) X(repeating_radial_gradient) X(conic_gradient) X(repeating_conic_gradient) X(charset) \
  X(layer) X(import) X(media) X(and) X(or) X(boolean) \
  X(plain) X(range) X(discrete) X(integer) X(length) X(resolution) \
  X(ratio) X(keyword) X(orientation) X(portrait) X(landscape) X(device_width) \
  X(device_height) X(aspect_ratio) X(device_aspect_ratio) X(color_index) X(monochrome)

// Unscoped on purpose: a member is an identifier, compared directly with TesseloId results.
enum TTesseloStringId : int32_t {
#define TESSELO_DECLARE_ID(name) tsid_##name,
  TESSELO_STRING_IDS(TESSELO_DECLARE_ID)
#undef TESSELO_DECLARE_ID
};

inline constexpr int32_t kStringIdCount = tsid_monochrome + 1;

// The empty string and "*" (the universal selector) are interned right after the members.
inline constexpr int32_t TesseloEmptyId = kStringIdCount;
inline constexpr int32_t TesseloStarId = kStringIdCount + 1;

// The identifier of S (ASCII letters folded to lower case, every other byte kept); a
// string seen for the first time is appended and gets the next identifier. Not thread-safe:
// the table belongs to the user-interface thread.
[[nodiscard]] int32_t TesseloId(std::string_view S);

// The string of an identifier; "" when Id is negative or not yet given out. The reference
// stays valid for the life of the process.
[[nodiscard]] const std::string& TesseloStr(int32_t Id);

}  // namespace orv::tesselo
