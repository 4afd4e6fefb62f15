import { describe, expect, it } from "vitest";
import { buildCreativeV2Request, creativeDuration } from "./creative";

describe("Creative V2 request", () => {
  it("is four lines, the last the marker and the compact request in key order", () => {
    const text = buildCreativeV2Request({
      workflowId: "avatar",
      title: "  Launch  ",
      brief: " A hero walks in. ",
      durationSeconds: 45,
      aspectRatio: "9:16",
      workspaceRoot: "/projects/film",
    });
    expect(text.split("\n")).toEqual([
      "Route this request through the native V2 Creative Agent workflow.",
      "Create an avatar production plan using signed actor assets and explicit identity consent gates.",
      "Planning only: do not start a paid/cloud render, debit credits, publish media, or process identity assets. Return the plan, preflight, quote, and explicit approval gates first.",
      '@corventis-creative-v2:{"contract":"corventis-trevalune-creative-v2.v1","taxonomy":"v2_creative.avatar_operator","target_runtime":"v2-creative-avatar-operator","phase":"plan_only","workflow":"avatar","title":"Launch","brief":"A hero walks in.","duration_seconds":45,"aspect_ratio":"9:16","workspace_root":"/projects/film","safety":{"paid_render_approved":false,"identity_processing_approved":false,"require_preflight_and_quote":true}}',
    ]);
  });

  it("leaves out an empty title and an absent root", () => {
    const line = buildCreativeV2Request({ workflowId: "storyboard", title: " ", brief: "b", durationSeconds: 30, aspectRatio: "16:9", workspaceRoot: null }).split("\n")[3];
    expect(JSON.parse(line.slice("@corventis-creative-v2:".length))).toEqual({
      contract: "corventis-trevalune-creative-v2.v1",
      taxonomy: "v2_creative.video_project",
      target_runtime: "v2-creative-studio-core",
      phase: "plan_only",
      workflow: "storyboard",
      brief: "b",
      duration_seconds: 30,
      aspect_ratio: "16:9",
      safety: { paid_render_approved: false, identity_processing_approved: false, require_preflight_and_quote: true },
    });
  });

  it.each([
    ["", 30],
    ["0", 30],
    ["abc", 30],
    ["900", 900],
    ["12.5", 12.5],
    ["5", 5],
  ])("takes the duration %j as %d", (entry, seconds) => {
    expect(creativeDuration(entry)).toBe(seconds);
  });
});
