// The Creative V2 plan request that the tools panel types into the main agent's terminal: four
// lines, the last one a marker followed by the request as compact JSON.

import { trimWhiteSpace } from "./text";

export interface CreativeWorkflow {
  id: string;
  label: string;
  taxonomy: string;
  runtime: string;
  instruction: string;
}

export const creativeWorkflows: CreativeWorkflow[] = [
  {
    id: "video",
    label: "Video project",
    taxonomy: "v2_creative.video_project",
    runtime: "v2-creative-studio-core",
    instruction: "Create a production-ready video project plan and scene sequence.",
  },
  {
    id: "storyboard",
    label: "Storyboard",
    taxonomy: "v2_creative.video_project",
    runtime: "v2-creative-studio-core",
    instruction: "Create a scene-by-scene storyboard with prompts, timing, transitions, and review gates.",
  },
  {
    id: "commercial",
    label: "Product commercial",
    taxonomy: "v2_creative.video_project",
    runtime: "v2-creative-studio-core",
    instruction: "Create a commercial plan with product beats, claims checks, CTA, and platform variants.",
  },
  {
    id: "avatar",
    label: "Avatar production",
    taxonomy: "v2_creative.avatar_operator",
    runtime: "v2-creative-avatar-operator",
    instruction: "Create an avatar production plan using signed actor assets and explicit identity consent gates.",
  },
  {
    id: "music-video",
    label: "Music video",
    taxonomy: "v2_creative.video_project",
    runtime: "v2-creative-studio-core",
    instruction: "Create a music-video narrative, timed storyboard, visual language, and approval plan.",
  },
  {
    id: "music-audio",
    label: "Music / audio",
    taxonomy: "v2_creative.music_generation",
    runtime: "corventis-music-ai",
    instruction: "Create a music/audio generation plan with structure, sound palette, duration, and delivery format.",
  },
];

export const DEFAULT_CREATIVE_DURATION = 30;

/** The duration field's number: an empty, zero or non-numeric entry means the default. */
export function creativeDuration(entry: string): number {
  const value = Number(entry);
  return entry.trim() === "" || !Number.isFinite(value) || value === 0 ? DEFAULT_CREATIVE_DURATION : value;
}

export interface CreativeRequestInput {
  workflowId: string;
  title: string;
  brief: string;
  durationSeconds: number;
  aspectRatio: string;
  workspaceRoot: string | null;
}

export function buildCreativeV2Request(input: CreativeRequestInput): string {
  const workflow = creativeWorkflows.find((entry) => entry.id === input.workflowId) ?? creativeWorkflows[1];
  const title = trimWhiteSpace(input.title);
  // Key order is part of the contract: JSON.stringify keeps insertion order.
  const request = {
    contract: "corventis-trevalune-creative-v2.v1",
    taxonomy: workflow.taxonomy,
    target_runtime: workflow.runtime,
    phase: "plan_only",
    workflow: workflow.id,
    ...(title === "" ? {} : { title }),
    brief: trimWhiteSpace(input.brief),
    duration_seconds: input.durationSeconds,
    aspect_ratio: input.aspectRatio || "16:9",
    ...(input.workspaceRoot ? { workspace_root: input.workspaceRoot } : {}),
    safety: { paid_render_approved: false, identity_processing_approved: false, require_preflight_and_quote: true },
  };
  return [
    "Route this request through the native V2 Creative Agent workflow.",
    workflow.instruction,
    "Planning only: do not start a paid/cloud render, debit credits, publish media, or process identity assets. Return the plan, preflight, quote, and explicit approval gates first.",
    `@corventis-creative-v2:${JSON.stringify(request)}`,
  ].join("\n");
}
