// Store listings and screenshot projects. The front end holds slide pictures inline; the store
// holds references and a picture map, so saves extract and reads resolve.
#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "screenshot_renderer/image_assets.hpp"

namespace ostrel::lib::detail {
namespace {

using screenshot_renderer::extract_inline_images;
using screenshot_renderer::merge_image_assets;
using screenshot_renderer::resolve_asset_refs;

// Rewrites screenshots_json with its references replaced by pictures from image_assets; on failure
// the listing is left as it was.
Status resolve_listing(StoreListing& listing) {
  auto slides = resolve_asset_refs(listing.screenshots_json, listing.image_assets);
  if (!slides) return fail(slides.error());
  listing.screenshots_json = std::move(*slides);
  return {};
}

// Moves the inline pictures of a slides text into the record's picture map.
Status extract_into(std::string& slides_json, std::string& image_assets) {
  // Neither field changes unless both extraction and merging succeed, so a failed save never
  // leaves slides pointing at ids that are not in the map.
  auto extracted = extract_inline_images(slides_json);
  if (!extracted) return fail(extracted.error());
  auto merged = merge_image_assets(image_assets, extracted->assets);
  if (!merged) return fail(merged.error());
  slides_json = std::move(extracted->slides_json);
  image_assets = std::move(*merged);
  return {};
}

}  // namespace

Result<std::string> cmd_get_all_listings(const Env& env) {
  TRY(db, env.db());
  // Rows go out as the database returns them, without resolving pictures.
  TRY(rows, db->get_all_listings());
  return json_list(rows);
}

Result<std::string> cmd_get_listing(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.id("projectId"));
  TRY(store, env.args.text("store"));
  TRY(language, env.args.opt_text("language"));
  // Without a language, the English listing is read.
  TRY(listing, db->get_listing(project, store, language.value_or("en")));
  // A listing whose pictures cannot be resolved fails the whole command instead of returning
  // references.
  if (auto st = resolve_listing(listing); !st) return fail(st.error());
  return listing.write_json();
}

Result<std::string> cmd_get_listing_by_id(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  TRY(listing, db->get_listing_by_id(id));
  if (auto st = resolve_listing(listing); !st) return fail(st.error());
  return listing.write_json();
}

Result<std::string> cmd_get_listing_siblings(const Env& env) {
  TRY(db, env.db());
  TRY(group, env.args.id("listingGroupId"));
  // Siblings are returned without resolving pictures, unlike the single-listing reads.
  TRY(rows, db->get_listing_siblings(group));
  return StoreListing::write_json(rows);
}

Result<std::string> cmd_get_project_listings(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.id("projectId"));
  TRY(rows, db->get_project_listings(project));
  // One listing that cannot be resolved fails the whole list.
  for (auto& listing : rows) {
    if (auto st = resolve_listing(listing); !st) return fail(st.error());
  }
  return StoreListing::write_json(rows);
}

Result<std::string> cmd_save_listing(const Env& env) {
  TRY(db, env.db());
  TRY(listing, env.args.record<StoreListing>("listing", StoreListing::from_json));
  // Pictures move into the map before the update, so the stored row holds references together with
  // the merged map.
  if (auto st = extract_into(listing.screenshots_json, listing.image_assets); !st) return fail(st.error());
  // A listing that is not stored is an error, not a silent success.
  if (auto st = db->update_listing(listing); !st) return fail(st.error());
  return json_null();
}

Result<std::string> cmd_delete_listing(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  // The database's answer is returned as a JSON boolean rather than as an error.
  TRY(found, db->delete_listing(id));
  return json_bool(found);
}

Result<std::string> cmd_update_group_app_url(const Env& env) {
  TRY(db, env.db());
  TRY(group, env.args.id("listingGroupId"));
  TRY(app_url, env.args.text("appUrl"));
  // Answers the count that the database reports for the group.
  TRY(changed, db->update_group_app_url(group, app_url));
  return json_u64(changed);
}

Result<std::string> cmd_get_screenshot_project(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  TRY(project, db->get_screenshot_project(id));
  // Resolved like a listing; a bad picture map fails the command.
  TRY(slides, resolve_asset_refs(project.slides_json, project.image_assets));
  project.slides_json = std::move(slides);
  return project.write_json();
}

Result<std::string> cmd_get_screenshot_projects(const Env& env) {
  TRY(db, env.db());
  // The project list is sent without resolving pictures.
  TRY(rows, db->get_screenshot_projects());
  return ScreenshotProject::write_json(rows);
}

Result<std::string> cmd_save_screenshot_project(const Env& env) {
  TRY(db, env.db());
  TRY(project, env.args.record<ScreenshotProject>("project", ScreenshotProject::from_json));
  if (auto st = extract_into(project.slides_json, project.image_assets); !st) return fail(st.error());
  // Answers the id that save_screenshot_project returns.
  TRY(id, db->save_screenshot_project(project));
  return json_u64(id);
}

Result<std::string> cmd_delete_screenshot_project(const Env& env) {
  TRY(db, env.db());
  TRY(id, env.args.id("id"));
  // Answers null on success; the database's error is passed through as it is.
  if (auto st = db->delete_screenshot_project(id); !st) return fail(st.error());
  return json_null();
}

}  // namespace ostrel::lib::detail
