// The bar above the thread: sidebar toggle, conversation title, agent-mode controls and theme switch.
import { folderName } from '../agent/workFolder';
import { ModelPicker } from '../models/ModelPicker';
import type { Models } from '../models/useModels';
import { Icon, IconButton } from '../theme/icons';
import type { AgentSettings } from './useAgentSettings';

export function TopBar({
  title,
  agent,
  dark,
  onToggleSidebar,
  onToggleTheme,
  models,
}: {
  title: string;
  agent: AgentSettings;
  dark: boolean;
  onToggleSidebar: () => void;
  onToggleTheme: () => void;
  models: Models;
}) {
  const { workFolder, auto } = agent;
  return (
    <header className="topbar">
      <IconButton label="Barre latérale" icon="sidebar" onClick={onToggleSidebar} />
      <div className="top-title">{title}</div>
      <div className="top-actions">
        <ModelPicker models={models} />
        <button
          type="button"
          className={workFolder === null ? 'chip ws' : 'chip ws on'}
          title={workFolder ?? 'Choisir un dossier de travail pour activer le mode agent'}
          onClick={() => void agent.pickWorkFolder()}
        >
          <Icon name="folder" small />
          <span className="chip-text">
            {workFolder === null ? 'Dossier de travail' : folderName(workFolder)}
          </span>
        </button>
        {workFolder !== null && (
          <>
            <button
              type="button"
              className="chip ws"
              title={
                auto
                  ? 'Auto : seules les actions risquées demandent votre accord'
                  : 'Validation : chaque écriture et commande demande votre accord'
              }
              onClick={agent.toggleAuto}
            >
              {auto ? 'Auto' : 'Validation'}
            </button>
            <IconButton label="Désactiver le mode agent" icon="x" onClick={agent.clearWorkFolder} />
          </>
        )}
        <IconButton label="Changer de thème" icon={dark ? 'sun' : 'moon'} onClick={onToggleTheme} />
      </div>
    </header>
  );
}
