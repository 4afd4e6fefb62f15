// Clients of the code-analysis service (Veltrane) and the template service. Each request is one
// call of the back end's HTTP proxy; the caller brings the sign-in token, and the template service
// is also asked without one.

import { corventisHttpProxy } from "../bridge";
import { errorText } from "../logic/text";
import { defaultSettings } from "../types/defaults";
import {
  executeBody,
  extractErrorText,
  normalizeBaseUrl,
  preflightBody,
  processBody,
  templateToken,
  visionBody,
  type JsonObject,
} from "../services/serviceRequests";

/** The parsed body of a successful reply, whole. */
export type ServiceReply = unknown;

type Token = string | null | undefined;

async function post(url: string, token: string | null, body: string, failure: string): Promise<ServiceReply> {
  let response;
  try {
    response = await corventisHttpProxy("POST", url, token, body);
  } catch (reason) {
    throw new Error(errorText(reason));
  }
  if (!response.ok) throw new Error(extractErrorText(response.body) ?? `${failure} (${response.status})`);
  return JSON.parse(response.body) as ServiceReply;
}

const veltraneBase = (baseUrl: string | null | undefined) => normalizeBaseUrl(baseUrl, defaultSettings.veltraneUrl);
const templateBase = (baseUrl: string | null | undefined) => normalizeBaseUrl(baseUrl, defaultSettings.templateUrl);

export const veltranePreflight = (baseUrl: string | null | undefined, token: Token, request: string, projectPath?: string | null) =>
  post(`${veltraneBase(baseUrl)}/api/veltrane/preflight`, token ?? null, preflightBody(request, projectPath), "Veltrane error");

export const veltraneProcess = (baseUrl: string | null | undefined, token: Token, request: string, projectPath?: string | null) =>
  post(`${veltraneBase(baseUrl)}/api/veltrane/process`, token ?? null, processBody(request, projectPath), "Veltrane error");

export const veltraneExecute = (
  baseUrl: string | null | undefined,
  token: Token,
  module: string,
  payload: JsonObject,
  context?: JsonObject | null,
) =>
  post(`${veltraneBase(baseUrl)}/api/veltrane/execute`, token ?? null, executeBody(module, payload, context), "Veltrane execute error");

export const matchTemplate = (baseUrl: string | null | undefined, token: Token, vision: string) =>
  post(`${templateBase(baseUrl)}/match`, templateToken(token), visionBody(vision), "Template service error");

export const scaffoldTemplate = (baseUrl: string | null | undefined, token: Token, vision: string) =>
  post(`${templateBase(baseUrl)}/scaffold`, templateToken(token), visionBody(vision), "Template scaffold error");
