// Records of the commands only the settings page calls.

export interface StoreCredentialStatus {
  play_store_configured: boolean;
  apple_store_configured: boolean;
  play_store_hint: string;
  apple_key_id_hint: string;
  apple_issuer_id_hint: string;
}

export interface CliClient {
  id: number;
  name: string;
  keychain_ref: string;
  last_used_step: number;
  created_at: string;
}

export interface CreatedCliClient {
  id: number;
  name: string;
  secret: string;
  created_at: string;
}

export interface CliInstallStatus {
  installed: boolean;
  path: string;
  platform: string;
}

export interface OperationUsage {
  operation: string;
  prompt_tokens: number;
  completion_tokens: number;
  total_tokens: number;
  call_count: number;
}

export interface DailyUsage {
  date: string;
  total_tokens: number;
  call_count: number;
}

export interface AiUsage {
  summary: OperationUsage[];
  daily: DailyUsage[];
  total_tokens: number;
}
